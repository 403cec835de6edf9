// Shipping: the manual page renders without a warning and documents every
// message and option the program has, the manual, the changelog and the
// README name the build's version, `cmake --install` puts the program, the
// manual and the README in place, and the Debian package made by CPack
// installs into a temporary root, from where its quilon runs on the demo file
// on a terminal of 80 x 25 to the summary screen and out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "editor/version.h"
#include "tests/support.h"
#include "tests/tmux.h"
#include "tools/fixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = QUILON_SOURCE_DIR;
const fs::path manual = source_dir / "packaging" / "quilon.1";

// A value of the build's CMakeCache.txt, such as the cmake and cpack it was made with.
std::string cache_value(const std::string& key) {
    const std::vector<std::uint8_t> bytes = read_file((build_folder() / "CMakeCache.txt").string());
    const std::string text(bytes.begin(), bytes.end());
    const std::regex line("(^|\n)" + key + ":[A-Z]+=([^\n]*)");
    std::smatch m;
    return std::regex_search(text, m, line) ? m[2].str() : std::string{};
}

bool on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        const fs::path candidate = fs::path(rest.substr(start, end - start)) / tool;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The tools these tests need are part of the project's set-up, so a missing
// one is a failure that says which Debian package brings it.
#define REQUIRE_TOOL(tool, package)                                                                \
    ASSERT_TRUE(on_path(tool)) << (tool) << " is needed: install the Debian package " << (package)

// The manual as text, on lines so long that no message is broken, with every
// run of blanks and line ends made one blank.
std::string manual_text() {
    const RunResult r =
        run_command({"groff", "-man", "-Tutf8", "-rLL=250n", "-P-cbou", manual.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    return std::regex_replace(r.out, std::regex("\\s+"), " ");
}

std::string flattened(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The string literals the program's sources hand to fatal_error, and the
// keywords of the editor's option table.
std::vector<std::string> literals_in_sources(const std::regex& pattern) {
    std::vector<std::string> found;
    for (const char* folder : {"editor", "textlib", "console", "pilot", "savedata"}) {
        for (const auto& entry : fs::directory_iterator(source_dir / folder)) {
            if (entry.path().extension() != ".cpp") continue;
            const std::string code = read_text(entry.path());
            for (std::sregex_iterator m(code.begin(), code.end(), pattern), end; m != end; ++m)
                found.push_back((*m)[1]);
        }
    }
    return found;
}

// The fixed parts of a message format: "Only %d reads came in size %d" gives
// "Only" and "reads came in size".
std::vector<std::string> fixed_parts(const std::string& format) {
    std::vector<std::string> parts;
    const std::regex conversion("%[-0-9.]*[a-z]");
    for (std::sregex_token_iterator piece(format.begin(), format.end(), conversion, -1), end;
         piece != end; ++piece) {
        std::string part = flattened(*piece);
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

std::string unzipped(const fs::path& path) {
    const RunResult r = run_command({"gzip", "-dc", path.string()});
    EXPECT_EQ(r.status, 0) << path << ": " << r.out;
    return r.out;
}

TEST(ManualPage, RendersWithoutAWarning) {
    REQUIRE_TOOL("groff", "groff-base");
    const RunResult r = run_command({"groff", "-ww", "-b", "-z", "-man", manual.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "groff's warnings on packaging/quilon.1";
}

TEST(ManualPage, HasTheUsualSections) {
    const std::string source = read_text(manual);
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "KEYS", "\"EXIT STATUS\"",
          "ENVIRONMENT", "DIAGNOSTICS", "EXAMPLES", "NOTES"}) {
        EXPECT_NE(source.find(std::string("\n.SH ") + section + "\n"), std::string::npos)
            << section;
    }
    EXPECT_NE(source.find("\n.TH QUILON 1 "), std::string::npos);
}

// Each fatal message and each option of the program is explained in the
// manual and in the README, so neither falls behind the code.
TEST(ManualPage, ManualAndReadmeExplainEveryMessageAndOption) {
    REQUIRE_TOOL("groff", "groff-base");
    const std::string manual_words = manual_text();
    const std::string readme = flattened(read_text(source_dir / "README.md"));

    auto messages = literals_in_sources(std::regex(R"re(fatal_error\(\s*"([^"]*)")re"));
    ASSERT_GE(messages.size(), 5u) << "the fatal messages were not found in the sources";
    // And why a save failed, which the summary says and the player may fix.
    const auto save_problems =
        literals_in_sources(std::regex(R"re(\{SaveProblem::\w+, "([^"]*)"\})re"));
    ASSERT_GE(save_problems.size(), 5u) << "the save's messages were not found in the sources";
    messages.insert(messages.end(), save_problems.begin(), save_problems.end());
    for (const std::string& message : messages) {
        for (const std::string& part : fixed_parts(message)) {
            EXPECT_NE(manual_words.find(part), std::string::npos) << "manual: " << part;
            EXPECT_NE(readme.find(part), std::string::npos) << "README: " << part;
        }
    }
    const auto keywords = literals_in_sources(std::regex(R"re(\.keyword = "([^"]+)")re"));
    ASSERT_GE(keywords.size(), 3u) << "the option table was not found in the sources";
    for (const std::string& keyword : keywords) {
        EXPECT_NE(manual_words.find("/" + keyword), std::string::npos) << "manual: /" << keyword;
        EXPECT_NE(readme.find("/" + keyword), std::string::npos) << "README: /" << keyword;
    }
}

// The version is written once, in the build's project version, from which
// the program and the package take it; the texts that name it in words are
// held to it here, so that a new version cannot leave one of them behind.
TEST(Version, ManualChangelogAndReadmeNameTheBuildsVersion) {
    const std::string version = QUILON_VERSION;
    ASSERT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+)"))) << version;

    const std::string manual_source = read_text(manual);
    const std::string dotted = std::regex_replace(version, std::regex("\\."), "\\.");
    EXPECT_TRUE(std::regex_search(
        manual_source, std::regex("\n\\.TH QUILON 1 [-0-9]+ \"QUILON " + dotted + "\" ")))
        << "the manual's .TH line names another version than " << version;
    const std::string changelog = read_text(source_dir / "packaging" / "changelog");
    EXPECT_TRUE(changelog.starts_with("quilon (" + version + ") "))
        << "packaging/changelog's newest entry is not " << version << ":\n"
        << changelog.substr(0, changelog.find('\n'));

    // Every "quilon 1.3", "quilon_1.3_...", "quilon-1.3..." of the manual and
    // the README, whatever the case.
    const std::regex named(R"((^|\W)quilon[ _-](\d+(\.\d+)+))", std::regex::icase);
    struct Text {
        const char* name;
        std::string text;
        int least; // a floor, so that a search that finds none fails
    };
    const Text texts[] = {{"packaging/quilon.1", manual_source, 2},
                          {"README.md", read_text(source_dir / "README.md"), 2}};
    for (const Text& text : texts) {
        int mentions = 0;
        for (std::sregex_iterator m(text.text.begin(), text.text.end(), named), end; m != end;
             ++m, ++mentions)
            EXPECT_EQ((*m)[2].str(), version) << text.name << ": " << m->str();
        EXPECT_GE(mentions, text.least) << text.name;
    }
}

TEST(Install, PutsTheProgramTheManualAndTheReadmeInPlace) {
    const std::string cmake = cache_value("CMAKE_COMMAND");
    ASSERT_FALSE(cmake.empty()) << "no CMAKE_COMMAND in " << build_folder();
    TempDir prefix;
    const RunResult r =
        run_command({cmake, "--install", build_folder().string(), "--prefix", prefix.path()});
    ASSERT_EQ(r.status, 0) << r.out;

    const fs::path root = prefix.path();
    EXPECT_EQ(access((root / "bin" / "quilon").c_str(), X_OK), 0);
    EXPECT_EQ(unzipped(root / "share" / "man" / "man1" / "quilon.1.gz"), read_text(manual));
    EXPECT_EQ(read_text(root / "share" / "doc" / "quilon" / "README.md"),
              read_text(source_dir / "README.md"));
    EXPECT_EQ(read_text(root / "share" / "doc" / "quilon" / "copyright"),
              read_text(source_dir / "packaging" / "copyright"));
    EXPECT_EQ(unzipped(root / "share" / "doc" / "quilon" / "changelog.gz"),
              read_text(source_dir / "packaging" / "changelog"));
    // The README's pictures beside it, where its links look for them.
    for (const char* picture : {"summary.svg", "pilot.svg", "recap.svg"}) {
        EXPECT_TRUE(fs::exists(root / "share" / "doc" / "quilon" / "docs" / picture)) << picture;
    }
}

TEST(DebianPackage, InstallsIntoARootAndRunsToTheSummaryAndOut) {
    REQUIRE_TOOL("dpkg-deb", "dpkg");
    REQUIRE_TOOL("dpkg-shlibdeps", "dpkg-dev"); // CPack finds the dependencies with these two
    REQUIRE_TOOL("tmux", "tmux");
    REQUIRE_TOOL("lintian", "lintian");
    const std::string cpack = cache_value("CMAKE_CPACK_COMMAND");
    ASSERT_FALSE(cpack.empty()) << "no CMAKE_CPACK_COMMAND in " << build_folder();

    TempDir work;
    const RunResult made =
        run_command({cpack, "-G", "DEB", "--config",
                     (build_folder() / "CPackConfig.cmake").string(), "-B", work.path()});
    ASSERT_EQ(made.status, 0) << made.out;
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(work.path()))
        if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    ASSERT_EQ(debs.size(), 1u) << made.out;
    const std::string deb = debs[0].string();

    const RunResult fields =
        run_command({"dpkg-deb", "--field", deb, "Package", "Version", "Depends"});
    ASSERT_EQ(fields.status, 0) << fields.out;
    EXPECT_NE(fields.out.find("Package: quilon\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Version: " QUILON_VERSION "\n"), std::string::npos) << fields.out;
    // The packaged program is linked to the shared runtimes; dpkg-shlibdeps
    // finds them, with their versions, from the binary itself: the C library
    // always, the C++ runtime's only where the program uses it (it throws
    // nothing, so as it stands it needs none of it).
    EXPECT_TRUE(std::regex_search(fields.out, std::regex(R"(Depends: .*libc6 \(>= )")))
        << fields.out;

    // Debian's own check of a package: no error (E:) and no warning (W:).
    const RunResult checked = run_command({"lintian", deb});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_FALSE(std::regex_search(checked.out, std::regex("(^|\n)[EW]: "))) << checked.out;

    const std::string root = work.file("root");
    const RunResult unpacked = run_command({"dpkg", "-x", deb, root});
    ASSERT_EQ(unpacked.status, 0) << unpacked.out;
    const fs::path installed = fs::path(root) / "usr" / "bin" / "quilon";
    ASSERT_EQ(access(installed.c_str(), X_OK), 0) << installed;
    const RunResult needed = run_command({"objdump", "-p", installed.string()});
    ASSERT_EQ(needed.status, 0) << needed.out;
    EXPECT_EQ(std::regex_search(fields.out, std::regex(R"(Depends: .*libstdc\+\+6 \(>= )")),
              std::regex_search(needed.out, std::regex(R"(NEEDED +libstdc\+\+\.so\.6)")))
        << fields.out << needed.out;
    EXPECT_EQ(unzipped(fs::path(root) / "usr/share/man/man1/quilon.1.gz"), read_text(manual));
    EXPECT_TRUE(fs::exists(fs::path(root) / "usr/share/doc/quilon/README.md"));

    TempDir game;
    SaveSet demo{};
    make_demo_set(demo);
    write_file(game.file("SAVEGAME.WC2"), demo);

    Tmux tmux(shell_quoted(installed.string()), game.path());
    ASSERT_EQ(tmux.started().status, 0) << tmux.started().out;
    ASSERT_TRUE(tmux.shows("Saved Game Summary")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Before the nebula run"), std::string::npos) << tmux.screen();
    tmux.keys({"F10"});
    EXPECT_EQ(tmux.wait_exit(), 0) << tmux.screen();
    // F10 with nothing changed writes nothing: the file as it was, and no backup.
    EXPECT_EQ(read_file(game.file("SAVEGAME.WC2")), bytes_of(demo));
    EXPECT_EQ(std::distance(fs::directory_iterator(game.path()), fs::directory_iterator()), 1);
}

} // namespace
