// The command line and the path routines on any text: parse_option against a
// table, parse_arguments as far as it runs before it would end the program,
// split_path, merge_path, build_name and match_name. The first input byte
// picks the routine; buffer sizes come from the next bytes, and every buffer
// is a heap block of exactly that size, so a write past it is caught. The
// path routines are compared with the rules worked out here on their own.
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/end.h"
#include "editor/arguments.h"
#include "fuzz/fuzz_check.h"
#include "textlib/options.h"
#include "textlib/paths.h"

namespace {

// Runs one routine per input and holds its result against a second, simpler working of the same
// rules, or against properties the result must have. The bytes after the first are cut into buffer
// sizes and texts, handed to the routine in exact heap blocks, and a mismatch aborts through
// fuzz_check. Argument parsing differs: a refusal there leaves through a console end that jumps
// back into the harness. This session is static and outlives each input, so its paths are
// overwritten before every parse.
EditorSession editor; // what the command line fills

// A buffer of exactly size bytes on the heap, filled with a byte no routine writes.
struct Buffer {
    // A size of 0 still allocates one byte, but size stays 0, so span() is empty. The fill is not
    // zero, so text() finds a NUL only where the routine wrote one.
    explicit Buffer(std::size_t n) : bytes(new char[n == 0 ? 1 : n]), size(n) {
        std::memset(bytes.get(), '\x7f', n);
    }
    std::unique_ptr<char[]> bytes;
    std::size_t size;
    std::span<char> span() { return {bytes.get(), size}; }
    // The text in it, which must end within it.
    std::string_view text() const {
        // With size 0 nothing is found and the check below fails, so callers must rule out empty
        // buffers before asking for the text.
        const void* nul = std::memchr(bytes.get(), 0, size);
        fuzz_check(nul != nullptr, "an output ends with a NUL inside its buffer");
        return {bytes.get(), static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.get())};
    }
};

// The copy is writable because parse_option and build_name uppercase their argument in place; the
// caller's string stays as typed for the comparison.
std::unique_ptr<char[]> exact_copy(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

bool has_lower(std::string_view text) {
    for (char ch : text)
        if (ch >= 'a' && ch <= 'z') return true;
    return false;
}

std::string upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

// HELP and ? share code 1, so the codes run from 0 to 3, the upper bound fuzz_parse_option checks.
constexpr OptionEntry fuzz_options[] = {
    {.keyword = "ASSUME", .code = 0},     {.keyword = "HELP", .code = 1},
    {.keyword = "?", .code = 1},          {.keyword = "NOTE", .code = 2},
    {.keyword = "ABCDEFGHIJ", .code = 3}, {.keyword = "", .code = option_no_match},
};

void fuzz_parse_option(Input& in) {
    Buffer value(in.byte());
    const std::string typed = in.text();
    const auto argument = exact_copy(typed);
    const std::int16_t result = parse_option(argument.get(), fuzz_options, value.span());
    // The length is measured afresh after the call, so a NUL written into the middle of the
    // argument would fail the comparison too.
    const std::string_view after{argument.get()};
    fuzz_check(after == upper(typed), "the argument is uppercased in place, a-z only");
    fuzz_check(!has_lower(after), "no lower-case letter is left");
    // The range takes option_too_long as the lowest result; an entry with code 4 in fuzz_options
    // would need the 3 raised.
    fuzz_check(result >= option_too_long && result <= 3,
               "the result is a code or the parser's own");
    if (value.size == 0) return;
    const std::string_view got = value.text();
    if (result == option_not_switch) fuzz_check(got == after, "a file name comes back whole");
    if (result == option_no_match || result == option_too_long)
        fuzz_check(got.empty(), "no match leaves the value empty");
}

// fatal_error ends the program through the console's end; this end comes back
// to the harness instead. Only trivially destructible locals lie between.
std::jmp_buf ended;
int no_key() {
    return 27;
}
bool never() {
    return false;
}
bool always() {
    return true;
}
void no_bell() {}
// May run only while fuzz_parse_arguments is still active and has passed its setjmp, since the
// jump lands in that frame. The message is dropped.
[[noreturn]] void come_back(std::string_view) {
    std::longjmp(ended, 1);
}
constexpr ConsoleEnd returning_end{
    .read_key = no_key,
    .key_waiting = never,
    .bell = no_bell,
    .display_usable = always,
    .finish = come_back,
};

void fuzz_parse_arguments(Input& in) {
    std::vector<std::unique_ptr<char[]>> arguments;
    arguments.push_back(exact_copy("quilon"));
    // Up to seven arguments follow the program name. Each text() takes at least one byte while
    // input is left, so the loop ends; two NULs in a row give an empty argument.
    while (in.size > 0 && arguments.size() < 8)
        arguments.push_back(exact_copy(in.text()));
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.get());
    // Ends argv as main's is ended, and is not counted: argc comes from arguments, which also owns
    // the blocks argv points to.
    argv.push_back(nullptr);

    console_reset();
    console_attach_end(&returning_end);
    // Without this fill, a NUL left by the previous input would satisfy the checks below even if
    // the parser had written no path.
    std::memset(editor.save_path, '\x7f', sizeof editor.save_path);
    std::memset(editor.backup_path, '\x7f', sizeof editor.backup_path);
    // Both vectors are complete before setjmp and not changed after it, so they keep their values
    // across the jump and this return frees them normally.
    if (setjmp(ended) != 0) return; // refused, as the program would end
    parse_arguments(static_cast<int>(arguments.size()), argv.data(), editor);
    const void* save_end = std::memchr(editor.save_path, 0, sizeof editor.save_path);
    const void* backup_end = std::memchr(editor.backup_path, 0, sizeof editor.backup_path);
    fuzz_check(save_end && backup_end, "both paths end inside their 40 bytes");
    // Building this view reads up to the NUL, so the check that one exists inside the array has to
    // come first.
    const std::string_view backup{editor.backup_path};
    fuzz_check(backup.ends_with(".WBK"), "the backup name ends with .WBK");
}

// The pieces of a path by the splitting rules, worked out on their own.
struct Pieces {
    std::string drive, directory, name, extension;
};
// Cuts at the first colon, then the last backslash, then the first dot of what remains:
// C:\GAMES\Q.SAV.OLD gives C:, \GAMES\, Q and .SAV.OLD. Taking the directory off first keeps a dot
// in a folder's name out of the extension.
Pieces pieces_of(std::string_view rest) {
    Pieces p;
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        p.drive = rest.substr(0, colon + 1);
        rest.remove_prefix(colon + 1);
    }
    if (const auto slash = rest.rfind('\\'); slash != std::string_view::npos) {
        p.directory = rest.substr(0, slash + 1);
        rest.remove_prefix(slash + 1);
    }
    const auto dot = rest.find('.');
    p.name = rest.substr(0, dot);
    // Without a dot the name above takes all the rest, and substr at npos would throw.
    if (dot != std::string_view::npos) p.extension = rest.substr(dot);
    return p;
}

void fuzz_split_path(Input& in) {
    // Declarators are initialised from left to right, so the four size bytes are read in this
    // order.
    Buffer drive(in.byte()), directory(in.byte()), name(in.byte()), extension(in.byte());
    const std::string path = in.text();
    const bool ok = split_path(path, drive.span(), directory.span(), name.span(), extension.span());
    for (Buffer* b : {&drive, &directory, &name, &extension}) {
        if (b->size == 0) continue;
        if (!ok) fuzz_check(b->text().empty(), "a refused split leaves every piece empty");
    }
    const Pieces expected = pieces_of(path);
    // Strictly less, to leave room for the NUL: C: needs 3 bytes, an empty piece needs 1, and a
    // buffer of size 0 must always cause a refusal.
    const bool all_fit =
        expected.drive.size() < drive.size && expected.directory.size() < directory.size &&
        expected.name.size() < name.size && expected.extension.size() < extension.size;
    fuzz_check(ok == all_fit, "a split is refused exactly when a piece does not fit");
    if (!ok) return;
    fuzz_check(drive.text() == expected.drive && directory.text() == expected.directory &&
                   name.text() == expected.name && extension.text() == expected.extension,
               "each piece as the splitting rules cut it");
    const std::string joined = std::string(drive.text()) + std::string(directory.text()) +
                               std::string(name.text()) + std::string(extension.text());
    fuzz_check(joined == path, "the pieces joined give back the path");
    // The smallest buffer that can hold the path and its NUL, so merge_path is tried right at its
    // limit.
    Buffer merged(path.size() + 1);
    fuzz_check(
        merge_path(merged.span(), drive.text(), directory.text(), name.text(), extension.text()),
        "the pieces merge into a buffer the path fits");
    fuzz_check(merged.text() == path, "merge_path gives back the split path");
}

void fuzz_merge_path(Input& in) {
    Buffer out(in.byte());
    const std::string drive = in.text(), directory = in.text(), name = in.text(),
                      extension = in.text();
    const bool ok = merge_path(out.span(), drive, directory, name, extension);
    if (out.size == 0) {
        fuzz_check(!ok, "nothing fits a buffer of no bytes");
        return;
    }
    fuzz_check(out.text() == (ok ? drive + directory + name + extension : std::string()),
               "the output is the pieces joined, or empty when it does not fit");
}

// build_name's two outputs by its rules, worked out on their own.
struct BuiltName {
    std::string name, plain;
};
// Unless the prefix starts with a star, characters are dropped until the first digit or dot.
// Source save12.dat with prefix Q gives name Q12.DAT and plain 12DAT; with prefix *Q it gives
// QSAVE12.DAT and SAVE12DAT. Dots go into the name only.
BuiltName name_by_rules(const std::string& source, std::string_view prefix) {
    const bool keep_all = prefix.starts_with('*');
    if (keep_all) prefix.remove_prefix(1);
    BuiltName out{std::string(prefix), {}};
    bool bracket = false;
    for (std::size_t i = 0; i < source.size() && i < 80; ++i) {
        const char ch = upper(std::string(1, source[i]))[0];
        if (ch == '.') {
            if (!bracket) out.name.push_back('.');
        } else if (ch == ':' || ch == '\\') {
            // Drops all but the prefix, so only what follows the last separator counts. A
            // separator inside brackets does this too, and the bracket stays open.
            out.name.resize(prefix.size());
            out.plain.clear();
        } else if (ch == '[') {
            bracket = true;
        } else if (ch == ']') {
            bracket = false;
        } else if (!bracket &&
                   (keep_all || out.name.size() > prefix.size() || (ch >= '0' && ch <= '9'))) {
            out.name.push_back(ch);
            out.plain.push_back(ch);
        }
    }
    return out;
}

void fuzz_build_name(Input& in) {
    Buffer out_name(in.byte());
    Buffer out_plain(in.byte());
    const std::string typed = in.text();
    const std::string prefix = in.text();
    const auto source = exact_copy(typed);
    const bool ok = build_name(source.get(), out_name.span(), out_plain.span(), prefix);
    fuzz_check(std::string_view(source.get()).size() == typed.size(),
               "the source keeps its length");
    if (out_name.size > 0) {
        const std::string_view name = out_name.text();
        if (!ok) fuzz_check(name.empty(), "a refused name is empty");
        const std::string_view kept =
            prefix.starts_with('*') ? std::string_view(prefix).substr(1) : std::string_view(prefix);
        if (ok) fuzz_check(name.starts_with(kept), "the name begins with the prefix");
    }
    if (out_plain.size > 0 && !ok) fuzz_check(out_plain.text().empty(), "a refused plain is empty");
    // Only the first 80 characters are read, so of 90 typed the last 10 must keep their case. This
    // is checked before the return below, so it holds for refused names too.
    const std::string read_part = typed.substr(0, 80);
    fuzz_check(std::string_view(source.get()).substr(0, read_part.size()) == upper(read_part) &&
                   std::string_view(source.get()).substr(read_part.size()) ==
                       std::string_view(typed).substr(read_part.size()),
               "the characters read, and only they, are uppercased in place");
    const BuiltName expected = name_by_rules(typed, prefix);
    // An out_plain of size 0 does not count towards the fit, while an out_name of size 0 can never
    // hold even the NUL.
    const bool fits = expected.name.size() < out_name.size &&
                      (out_plain.size == 0 || expected.plain.size() < out_plain.size);
    fuzz_check(ok == fits, "a name is refused exactly when it does not fit");
    if (!ok) return;
    fuzz_check(out_name.text() == expected.name, "the name as the rules build it");
    if (out_plain.size > 0) fuzz_check(out_plain.text() == expected.plain, "the plain name too");
}

// match_name by its walk, worked out on its own.
bool match_by_rules(const std::string& name, const std::string& pattern) {
    std::size_t p = 0;
    const auto at = [&] {
        return p < pattern.size() ? upper(std::string(1, pattern[p]))[0] : '\0';
    };
    // The extra round past the last character sees a NUL and closes the final part, so pattern
    // characters left over there are noticed.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const char ch = i < name.size() ? upper(std::string(1, name[i]))[0] : '\0';
        if (ch == '.' || ch == '\0') {
            while (at() == '?' || at() == '*')
                ++p;
            if (at() == '.') {
                ++p;
            } else if (at() != '\0') {
                return false;
            }
        } else if (at() == '\0' || at() == '.') {
            return false;
        } else if (at() == '?') {
            ++p;
        } else if (at() != '*') {
            if (at() != ch) return false;
            ++p;
        }
    }
    return true;
}

void fuzz_match_name(Input& in) {
    const std::string name = in.text();
    const std::string pattern = in.text();
    fuzz_check(match_name(name, pattern) == match_by_rules(name, pattern),
               "the match as the walk over name and pattern decides it");
    // A name with no wildcard characters of its own fits itself, in either case.
    if (name.find_first_of("*?") == std::string::npos) {
        // Names holding wildcards are left out because they need not fit themselves: in A*B the
        // star takes the B, and the pattern's own B is left over.
        fuzz_check(match_name(name, name), "a name fits itself");
        fuzz_check(match_name(name, upper(name)), "case does not count");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    // An empty input reads as 0 and goes to fuzz_parse_option. The divisor must equal the number
    // of cases, and changing it sends stored inputs to other routines.
    switch (in.byte() % 6) {
    case 0: fuzz_parse_option(in); break;
    case 1: fuzz_parse_arguments(in); break;
    case 2: fuzz_split_path(in); break;
    case 3: fuzz_merge_path(in); break;
    case 4: fuzz_build_name(in); break;
    case 5: fuzz_match_name(in); break;
    }
    return 0;
}
