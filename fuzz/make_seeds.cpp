// make_seeds FOLDER: writes the fuzzers' starting corpora into FOLDER/editor,
// FOLDER/keys, FOLDER/command_line and FOLDER/text_readers, one small input
// per file, each reaching one screen, routine or sequence kind, so a short
// run starts from every path the project knows.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "tools/fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// "<Enter>+<Esc>" as PC key bytes: a name in angle brackets is a key, an
// extended key is 0 and its scan code; anything else is itself.
Bytes pc_keys(std::string_view script) {
    struct Named {
        std::string_view name;
        std::uint8_t first, second;
    };
    static constexpr Named named[] = {
        {"Enter", 13, 0}, {"Esc", 27, 0},  {"Up", 0, 72},   {"Down", 0, 80}, {"Left", 0, 75},
        {"Right", 0, 77}, {"PgUp", 0, 73}, {"PgDn", 0, 81}, {"F1", 0, 59},   {"F2", 0, 60},
        {"F3", 0, 61},    {"F4", 0, 62},   {"F5", 0, 63},   {"F10", 0, 68},
    };
    Bytes out;
    for (std::size_t i = 0; i < script.size(); ++i) {
        bool found = false;
        if (script[i] == '<') {
            const std::size_t close = script.find('>', i);
            for (const Named& n : named) {
                if (close == std::string_view::npos ||
                    script.substr(i + 1, close - i - 1) != n.name)
                    continue;
                out.push_back(n.first);
                if (n.first == 0) out.push_back(n.second);
                i = close;
                found = true;
                break;
            }
        }
        if (!found) out.push_back(static_cast<std::uint8_t>(script[i]));
    }
    return out;
}

Bytes text(std::string_view t) {
    return {t.begin(), t.end()};
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes image_of(const SaveSet& set) {
    const auto* begin = set.data()->data();
    return {begin, begin + save_set_size};
}

int failures = 0;

void put(const std::string& folder, int number, const Bytes& bytes) {
    mkdir(folder.c_str(), 0777);
    const std::string path = folder + "/seed-" + std::to_string(number);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::perror(path.c_str());
        ++failures;
    }
    if (out) std::fclose(out);
}

void editor_seeds(const std::string& folder) {
    static SaveSet demo;
    make_demo_set(demo);
    // Stored values outside the tables: a campaign past the last, a series
    // below the first and past the last, a mission past its series, negative counters.
    static SaveSet odd;
    odd = demo;
    set_word(odd[0], field::campaign, 7);
    set_word(odd[1], field::series, -3);
    set_word(odd[2], field::series, 40);
    set_word(odd[3], field::mission, 9);
    set_word(odd[4], field::missions, -5);
    set_word(odd[4], field::kills, 32767);
    set_word(odd[5], field::campaign, -1);

    const std::string_view scripts[] = {
        "",
        "<Enter><F1><Esc><F2><Esc><F3>+++-<Esc><F4><Esc><F5><Esc><Esc><Esc>",
        "<Enter>+*/-<Down>+<Down>+-<Right>+*<Down>-/<Left><Up><Esc><Esc>",
        "<Down><Down><Enter>+<Esc><F10>y",
        "3<PgDn><PgUp>8<Esc>6+<Esc><Up><Enter><F2>5<PgUp><Esc><Esc>",
        "<Enter><Right><Down>+++++<Esc><F10>n<Esc>",
        "<Enter><Down>*<Down>+++<Esc><Esc>",
        "1<F3>++++++++++++++++++++++++<F3>0<Esc><Esc><Esc>",
    };
    int n = 0;
    for (std::string_view s : scripts)
        put(folder, n++, pc_keys(s)); // keys on the demo file
    for (std::string_view s : scripts) {
        put(folder, n++, join({image_of(demo), pc_keys(s)}));
        put(folder, n++, join({image_of(odd), pc_keys(s)}));
    }
}

void command_line_seeds(const std::string& folder) {
    const Bytes nul{0};
    const Bytes seeds[] = {
        join({{0, 80}, text("/assume")}),
        join({{0, 80}, text("/NOA")}),
        join({{0, 80}, text("/as=on")}),
        join({{0, 4}, text("/help=too long for four")}),
        join({{0, 80}, text("game1")}),
        join({{1}, text("/a"), nul, text("saves\\game1")}),
        join({{1}, text("C:\\GAMES\\SAVE.WC2")}),
        join({{1}, text("../x/y"), nul, text("-?"), nul, text("/x")}),
        join({{1}, text("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN")}),
        join({{2, 6, 40, 10, 6}, text("C:\\GAMES\\SAVE.WC2")}),
        join({{2, 3, 3, 3, 3}, text("\\DIR:X\\Y.B.X")}),
        join({{3, 40}, text("C:"), nul, text("\\GAMES\\"), nul, text("SAVE"), nul, text(".WBK")}),
        join({{4, 20, 20}, text("c:\\games\\save03.dat"), nul, text("*BK")}),
        join({{4, 20, 0}, text("DISK:[DIR.SUB]FILE.TXT"), nul, text("BK")}),
        join({{5}, text("save.wc2"), nul, text("S?VE.*")}),
        join({{5}, text("A.B.D"), nul, text("*.*")}),
    };
    int n = 0;
    for (const Bytes& s : seeds)
        put(folder, n++, s);
}

void text_reader_seeds(const std::string& folder) {
    const Bytes seeds[] = {
        join({{0, 2, 0, 4}, text("12 34\r")}),
        join({{0, 2, 0x40, 4}, text("-5,+7 x=7\r")}),
        join({{1, 3, 0, 4}, text("5 1234567890 7\r")}),
        join({{2, 2, 0, 4}, text("1.2.3 -.5\r")}),
        join({{3, 1, 0, 2}, text("3.14\b\b\b9\r")}),
        join({{4, 5, 0, 10}, text("ABCDEF"), {27, 0, 72, 8, 13}}),
        join({{5}, text("12:30:45")}),
        join({{5}, text("::5")}),
        join({{5}, text("24:00")}),
        join({{6, 90, 0}, text("12//25")}),
        join({{6, 0, 0}, text("2/29/2000")}),
        join({{6, 0, 0}, text("1/1/150")}),
        join({{6, 0xff, 0xff}, text("3/1")}),
    };
    int n = 0;
    for (const Bytes& s : seeds)
        put(folder, n++, s);
}

// A key decoder input: the text mode (0 UTF-8, 1 Latin-1), then reads, each
// a control byte (5 ms steps before it; 0x80: take the keys after it), its
// length and its bytes.
struct Read {
    std::uint8_t control;
    std::string_view bytes;
};

Bytes key_input(std::uint8_t mode, std::initializer_list<Read> reads) {
    Bytes out{mode};
    for (const Read& r : reads) {
        out.push_back(r.control);
        out.push_back(static_cast<std::uint8_t>(r.bytes.size()));
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    return out;
}

void key_seeds(const std::string& folder) {
    using namespace std::string_view_literals;
    const Bytes seeds[] = {
        key_input(0, {{0x80, "\x1b"sv}, {0x94, "x"sv}}),            // ESC alone, then x 100 ms on
        key_input(0, {{0x80, "\x1b[A\x1bOP\x1b[[A"sv}}),            // Up, F1 two ways
        key_input(0, {{0x80, "\x1b"sv}, {0x82, "[A"sv}}),           // a sequence split over reads
        key_input(0, {{0x80, "\x1b\x1b[A\x1bx\x1b\x1bx"sv}}),       // Alt+Up, Alt+x, ESC and Alt+x
        key_input(0, {{0x80, "\x1b[27u\x1b[27;1;27~\x1b[1;5C"sv}}), // reported ESC keys, Ctrl+Right
        key_input(0, {{0x80, "\x1b]0;title\x07\x1bPq#0\x1b\\z"sv}}), // OSC and DCS strings
        key_input(0, {{0x80, "\x1b[M !!\x1b[<0;12;5M\x1b[200~hi\x1b[201~"sv}}), // mice, paste
        key_input(0, {{0x80, "\xc3\xa9\xe2"sv}, {0x81, "\x94\x80"sv}}),         // UTF-8, one split
        key_input(1, {{0x80, "\xe9\xa0\x7f\x08\x00"sv}}),  // Latin-1, erase keys, Ctrl+@
        key_input(0, {{0x00, "\x1b["sv}, {0x7f, "5~"sv}}), // stalled past 500 ms
    };
    int n = 0;
    for (const Bytes& s : seeds)
        put(folder, n++, s);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    mkdir(root.c_str(), 0777);
    editor_seeds(root + "/editor");
    command_line_seeds(root + "/command_line");
    text_reader_seeds(root + "/text_readers");
    key_seeds(root + "/keys");
    return failures == 0 ? 0 : 1;
}
