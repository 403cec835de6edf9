// The key decoder, without a terminal: tables of byte sequences per terminal
// family and the PC key bytes they must give, whole and split one byte a
// read; the lone-ESC and stall rules with time passing; Alt in one read and
// in two; sequences that must give nothing at all.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "terminal/keys.h"

namespace {

using namespace std::string_view_literals;
using Keys = std::vector<int>;

// An extended key reaches the program as two bytes, a 0 and then the scan code, so ext(72) stands
// for the pair {0, 72}.
Keys ext(int scan) {
    return {0, scan};
}

// Takes out every key byte that is finished. keys_next gives a negative number once nothing is
// left, and since 0 is a real value (the first half of an extended key) the loop must test for >=
// 0 and not for non-zero. A sequence still waiting for its rest stays in the decoder and does not
// show here.
Keys drain(KeyDecoder& d) {
    Keys out;
    for (int b = keys_next(d); b >= 0; b = keys_next(d))
        out.push_back(b);
    return out;
}

// Only a view: the text must outlive the call that reads the span. The cast is needed because the
// decoder takes unsigned bytes, so that \xe9 is 233 and not a negative char.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each text is one read, 1 ms after the one before; then time runs out.
Keys decode_reads(const std::vector<std::string_view>& reads, KeyText text = KeyText::utf8) {
    KeyDecoder d;
    keys_reset(d, text);
    // The starting time is arbitrary; only the distances count. With three reads they come at
    // 1000, 1001 and 1002, far inside the 50 ms an ESC waits, so what splits keys here is the read
    // boundary and never the clock.
    std::int64_t now = 1000;
    for (std::string_view r : reads)
        keys_feed(d, bytes_of(r), now++);
    // 1001 ms after the last read, which is past both the ESC wait and the stall time. Whatever is
    // still open is settled before the keys are taken: a lone ESC comes out as 27, a partial
    // sequence is dropped.
    keys_tick(d, now + 1000);
    return drain(d);
}

// All bytes in one read, which is what makes ESC with a character after it count as Alt.
Keys decode(std::string_view bytes) {
    return decode_reads({bytes});
}

// Each byte becomes a read of its own, 1 ms after the one before. The pieces are views into the
// caller's bytes, so nothing is copied.
Keys decode_bytewise(std::string_view bytes) {
    std::vector<std::string_view> reads;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        reads.push_back(bytes.substr(i, 1));
    return decode_reads(reads);
}

// One line of a table: the bytes fed and the key bytes that must come out, in order. Empty keys
// mean that the input must give nothing. The family is only a label for the failure message. Bytes
// that hold a NUL need the sv suffix, as in "\0"sv, because a plain literal would end at the NUL.
struct Row {
    std::string_view family;
    std::string_view bytes;
    Keys keys;
};

// Rows whose meaning does not depend on how the bytes are split into reads.
const std::vector<Row>& sequence_rows() {
    // Two tests share this table, and one of them joins all rows into a single stream, so each row
    // must leave the decoder with nothing pending; a row ending in a partial sequence would
    // swallow the start of the next. In the xterm rows the modifier number is 1 plus Shift 1, Alt
    // 2, Ctrl 4 and Meta 8: in "\033[1;6D" the 6 is 1 + 1 + 4, Ctrl with Shift, and gives the
    // Ctrl+Left code 115.
    static const std::vector<Row> rows = {
        // xterm, VTE (GNOME Terminal), kitty, Windows Terminal, tmux, screen
        {"xterm", "\033OP", ext(59)},
        {"xterm", "\033OQ", ext(60)},
        {"xterm", "\033OR", ext(61)},
        {"xterm", "\033OS", ext(62)},
        {"xterm", "\033[15~", ext(63)},
        {"xterm", "\033[17~", ext(64)},
        {"xterm", "\033[18~", ext(65)},
        {"xterm", "\033[19~", ext(66)},
        {"xterm", "\033[20~", ext(67)},
        {"xterm", "\033[21~", ext(68)},
        {"xterm", "\033[23~", ext(133)},
        {"xterm", "\033[24~", ext(134)},
        {"xterm", "\033[A", ext(72)},
        {"xterm", "\033[B", ext(80)},
        {"xterm", "\033[C", ext(77)},
        {"xterm", "\033[D", ext(75)},
        {"xterm", "\033[H", ext(71)},
        {"xterm", "\033[F", ext(79)},
        {"xterm", "\033[2~", ext(82)},
        {"xterm", "\033[3~", ext(83)},
        {"xterm", "\033[5~", ext(73)},
        {"xterm", "\033[6~", ext(81)},
        {"xterm cursor mode", "\033OA", ext(72)},
        {"xterm cursor mode", "\033OB", ext(80)},
        {"xterm cursor mode", "\033OC", ext(77)},
        {"xterm cursor mode", "\033OD", ext(75)},
        {"xterm cursor mode", "\033OH", ext(71)},
        {"xterm cursor mode", "\033OF", ext(79)},
        {"xterm Shift", "\033[1;2P", ext(84)},
        {"xterm Shift", "\033[1;2S", ext(87)},
        {"xterm Shift", "\033[15;2~", ext(88)},
        {"xterm Shift", "\033[21;2~", ext(93)},
        {"xterm Shift", "\033[23;2~", ext(135)},
        {"xterm Shift", "\033[1;2A", ext(72)},
        {"xterm Shift", "\033[1;2B", ext(80)},
        {"xterm Shift", "\033[1;2C", ext(77)},
        {"xterm Shift", "\033[1;2D", ext(75)},
        {"xterm Shift", "\033[Z", ext(15)},
        {"xterm Ctrl", "\033[1;5P", ext(94)},
        {"xterm Ctrl", "\033[21;5~", ext(103)},
        {"xterm Ctrl", "\033[24;5~", ext(138)},
        {"xterm Ctrl", "\033[1;5A", ext(141)},
        {"xterm Ctrl", "\033[1;5B", ext(145)},
        {"xterm Ctrl", "\033[1;5C", ext(116)},
        {"xterm Ctrl", "\033[1;5D", ext(115)},
        {"xterm Ctrl", "\033[1;5H", ext(119)},
        {"xterm Ctrl", "\033[1;5F", ext(117)},
        {"xterm Ctrl", "\033[5;5~", ext(132)},
        {"xterm Ctrl", "\033[6;5~", ext(118)},
        {"xterm Ctrl", "\033[2;5~", ext(146)},
        {"xterm Ctrl", "\033[3;5~", ext(147)},
        {"xterm Alt", "\033[1;3P", ext(104)},
        {"xterm Alt", "\033[21;3~", ext(113)},
        {"xterm Alt", "\033[24;3~", ext(140)},
        {"xterm Alt", "\033[1;3A", ext(152)},
        {"xterm Alt", "\033[1;3D", ext(155)},
        {"xterm Alt", "\033[6;3~", ext(161)},
        {"xterm Alt", "\033[3;3~", ext(163)},
        {"xterm Meta", "\033[1;9A", ext(152)},
        {"xterm two modifiers", "\033[1;6D", ext(115)},  // Ctrl wins over Shift
        {"xterm two modifiers", "\033[1;7A", ext(152)},  // Alt wins over Ctrl
        {"xterm two modifiers", "\033[15;4~", ext(108)}, // Alt wins over Shift
        {"old xterm", "\033O2P", ext(84)},
        {"old xterm", "\033O5A", ext(141)},
        {"SS3 with 1;m", "\033O1;5P", ext(94)},
        {"keypad", "\033Ok", {'+'}},
        {"keypad", "\033Om", {'-'}},
        {"keypad", "\033Oj", {'*'}},
        {"keypad", "\033Oo", {'/'}},
        {"keypad", "\033On", {'.'}},
        {"keypad", "\033Ol", {','}},
        {"keypad", "\033OM", {13}},
        {"keypad", "\033Op", {'0'}},
        {"keypad", "\033Ou", {'5'}},
        {"keypad", "\033Oy", {'9'}},
        {"kitty", "\033[27u", {27}},
        {"kitty", "\033[120;3u", ext(45)},
        {"kitty", "\033[97;5u", {1}},
        {"kitty", "\033[97;2u", {'A'}},
        {"kitty", "\033[9;2u", ext(15)},
        {"kitty", "\033[127u", {8}},
        {"kitty", "\033[233u", {130}},
        {"modifyOtherKeys", "\033[27;5;97~", {1}},
        {"modifyOtherKeys", "\033[27;3;120~", ext(45)},
        {"modifyOtherKeys", "\033[27;2;9~", ext(15)},
        // The Linux console
        {"linux", "\033[[A", ext(59)},
        {"linux", "\033[[B", ext(60)},
        {"linux", "\033[[C", ext(61)},
        {"linux", "\033[[D", ext(62)},
        {"linux", "\033[[E", ext(63)},
        {"linux", "\033[1~", ext(71)},
        {"linux", "\033[4~", ext(79)},
        {"linux", "\033[17~", ext(64)},
        {"linux Shift", "\033[25~", ext(86)},
        {"linux Shift", "\033[28~", ext(88)},
        {"linux Shift", "\033[34~", ext(93)},
        // rxvt and urxvt
        {"rxvt", "\033[11~", ext(59)},
        {"rxvt", "\033[12~", ext(60)},
        {"rxvt", "\033[13~", ext(61)},
        {"rxvt", "\033[14~", ext(62)},
        {"rxvt", "\033[7~", ext(71)},
        {"rxvt", "\033[8~", ext(79)},
        {"rxvt Shift", "\033[2$", ext(82)},
        {"rxvt Shift", "\033[23$", ext(135)},
        {"rxvt Shift", "\033[24$", ext(136)},
        {"rxvt Shift", "\033[a", ext(72)},
        {"rxvt Shift", "\033[b", ext(80)},
        {"rxvt Shift", "\033[c", ext(77)},
        {"rxvt Shift", "\033[d", ext(75)},
        {"rxvt Ctrl", "\033[7^", ext(119)},
        {"rxvt Ctrl", "\033[8^", ext(117)},
        {"rxvt Ctrl", "\033[11^", ext(94)},
        {"rxvt Ctrl", "\033[5^", ext(132)},
        {"rxvt Ctrl", "\033[28^", ext(98)}, // Ctrl+Shift+F5: Ctrl wins
        {"rxvt Ctrl", "\033Oa", ext(141)},
        {"rxvt Ctrl", "\033Ob", ext(145)},
        {"rxvt Ctrl", "\033Oc", ext(116)},
        {"rxvt Ctrl", "\033Od", ext(115)},
        {"rxvt Ctrl+Shift", "\033[24@", ext(138)},
        {"rxvt Ctrl+Shift", "\033[3@", ext(147)},
        // PuTTY's VT100+ keyboard
        {"putty", "\033OT", ext(63)},
        {"putty", "\033OU", ext(64)},
        {"putty", "\033OX", ext(67)},
        {"putty", "\033OY", ext(68)},
        {"putty", "\033OZ", ext(133)},
        {"putty", "\033O[", ext(134)},
        // Plain bytes
        {"plain", "\r", {13}},
        {"plain", "\x7f", {8}},
        {"plain", "\b", {8}},
        {"plain", "\t", {9}},
        {"plain", "\n", {10}},
        {"plain", "\x03", {3}},
        {"plain", "\x1a", {26}},
        {"plain", "\x1c", {28}},
        {"plain", "\x11\x13", {17, 19}},
        {"plain", "\0"sv, ext(3)},
        {"plain", "aZ+", {'a', 'Z', '+'}},
        {"utf-8", "\xc3\xa9", {130}},
        {"utf-8", "\xc3\xbc", {129}},
        {"utf-8", "\xe2\x94\x80", {196}},
        {"utf-8", "\xc2\xa0", {255}},
        {"utf-8 not in the code page", "\xe2\x82\xac", {}},
        {"utf-8 not in the code page", "\xf0\x9f\x98\x80x", {'x'}},
        {"utf-8 glyph of a control code", "\xe2\x86\x90", {}},
        {"utf-8 glyph of a control code", "\xe2\x98\xba", {}},
        {"utf-8 invalid", "\xff\xc0\xafx", {'x'}},
        {"utf-8 overlong", "\xe0\x80\xa9x", {'x'}},
        {"utf-8 overlong", "\xc1\x81x", {'x'}},
        {"utf-8 surrogate", "\xed\xa0\x80x", {'x'}},
        {"utf-8 above U+10FFFF", "\xf4\x90\x80\x80x", {'x'}},
        {"utf-8 cut", "\xc3x", {'x'}},
        // Dropped whole: nothing of them leaks out, the key after them does.
        {"unknown", "\033[99~x", {'x'}},
        {"unknown", "\033[1;2;3;4;5~x", {'x'}},
        {"unknown", "\033[123456789~x", {'x'}},
        {"unknown", "\033[1;99Ax", {'x'}},
        {"unknown", "\033[2Ax", {'x'}},
        {"unknown", "\033[ qx", {'x'}},
        {"unknown", "\033[Ex", {'x'}},
        {"unknown", "\033OEx", {'x'}},
        {"unknown", "\033[[Zx", {'x'}},
        {"unknown", "\033[1;2;3;4;5;6;7;8;9;10;11;12;13~x", {'x'}},
        {"mouse X10", "\033[M !!x", {'x'}},
        {"mouse X10", "\033[M\x23\x7f\x1bx", {'x'}},
        {"mouse SGR", "\033[<0;10;5Mx", {'x'}},
        {"mouse SGR", "\033[<0;10;5mx", {'x'}},
        {"mouse urxvt", "\033[32;10;5Mx", {'x'}},
        {"focus", "\033[I\033[Ox", {'x'}},
        {"paste markers", "\033[200~ab\033[201~", {'a', 'b'}},
        {"reply", "\033[?1;2cx", {'x'}},
        {"reply", "\033[>41;380;0cx", {'x'}},
        {"reply", "\033[?2004;1$yx", {'x'}},
        {"OSC", "\033]11;rgb:0000/0000/0000\x07x", {'x'}},
        {"OSC", "\033]0;title\033\\x", {'x'}},
        {"DCS", "\033P1$r0m\033\\x", {'x'}},
        {"APC", "\033_Gi=1;OK\033\\x", {'x'}},
        {"PM", "\033^note\033\\x", {'x'}},
        {"SOS", "\033Xsome\033\\x", {'x'}},
        // A new ESC or a control byte cuts a sequence; what cut it counts.
        {"cut", "\033[1;\033[B", ext(80)},
        {"cut", "\033[1\r", {13}},
        {"cut", "\033O\t", {9}},
        {"cut", "\033]0;ti\x03", {3}},
        {"cut", "\033]0;ti\033[A", ext(72)},
        {"cut", "\033[[\x7f", {8}},
    };
    return rows;
}

TEST(KeyDecoder, EachSequenceGivesItsKeyWholeAndSplitIntoSingleBytes) {
    for (const Row& row : sequence_rows()) {
        // The bytes are printed in escaped form, so a failing row can be read and does not send
        // control sequences to the terminal.
        SCOPED_TRACE(testing::Message() << row.family << " " << testing::PrintToString(row.bytes));
        EXPECT_EQ(decode(row.bytes), row.keys);
        // Only CSI and SS3 go on over a read boundary after their ESC; the
        // strings are terminal replies, which come in one piece.
        const bool string_start = row.bytes.size() > 1 && row.bytes[0] == '\033' &&
                                  "]P_^X"sv.find(row.bytes[1]) != std::string_view::npos;
        // Split after its ESC, a string row would come out as the key 27 and then its text as
        // typed characters, as the two-read test below shows for ESC and P. The size check before
        // it keeps one-byte rows such as "\r" from being indexed at 1.
        if (!string_start) {
            EXPECT_EQ(decode_bytewise(row.bytes), row.keys);
        }
    }
}

// Runs the whole table through one decoder without a reset between rows, which shows that no
// sequence, dropped ones included, leaves state behind that changes the key after it.
TEST(KeyDecoder, ManySequencesInOneReadComeOutInOrder) {
    std::string bytes;
    Keys expected;
    for (const Row& row : sequence_rows()) {
        bytes += row.bytes;
        expected.insert(expected.end(), row.keys.begin(), row.keys.end());
    }
    // Feed in reads of at most 64 bytes, taking the keys out as the terminal does.
    KeyDecoder d;
    keys_reset(d);
    Keys got;
    std::int64_t now = 0;
    // A boundary may fall in the middle of a sequence, and adding or changing a row moves all
    // boundaries after it. One that falls right after the ESC of a string row would turn that row
    // into typed keys, for the reason given in the test above. substr shortens the last piece by
    // itself.
    for (std::size_t at = 0; at < bytes.size(); at += 64) {
        keys_feed(d, bytes_of(std::string_view(bytes).substr(at, 64)), now++);
        // Emptying the queue after every read keeps it from filling up, so a missing key here
        // means a decoding error and not a full queue.
        const Keys part = drain(d);
        got.insert(got.end(), part.begin(), part.end());
    }
    // Lets the time run out for whatever is still open. An ESC left over at the end would come out
    // as an extra 27 and make the comparison fail.
    keys_tick(d, now + 1000);
    const Keys rest = drain(d);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
}

TEST(KeyDecoder, EscAndACharacterInOneReadIsAlt) {
    // These rows hold only when the bytes come in one read, so they are kept apart from the shared
    // table. An octal escape has at most three digits, so "\0331" is ESC and the digit 1. In
    // "\033\033x" the second ESC belongs to the x: the first gives 27, the other two give Alt+X as
    // 0, 45. A character without an Alt code is dropped together with its ESC, so ESC and e-acute
    // do not give 130.
    const std::vector<Row> rows = {
        {"Alt+X moves the summary up", "\033x", ext(45)},
        {"Alt+Shift+X", "\033X", ext(45)},
        {"Alt+Shift+P, not a DCS string", "\033P", ext(25)},
        {"Alt+], not an OSC string", "\033]", {}},
        {"top letter row", "\033q", ext(16)},
        {"top letter row", "\033p", ext(25)},
        {"middle row", "\033a", ext(30)},
        {"middle row", "\033l", ext(38)},
        {"bottom row", "\033z", ext(44)},
        {"bottom row", "\033m", ext(50)},
        {"digits", "\0331", ext(120)},
        {"digits", "\0339", ext(128)},
        {"digits", "\0330", ext(129)},
        {"digit row", "\033-", ext(130)},
        {"digit row", "\033=", ext(131)},
        {"no PC code", "\033;", {}},
        {"no PC code", "\033 ", {}},
        {"Alt+Enter", "\033\r", {}},
        {"Alt+Backspace", "\033\x7f", {}},
        {"Alt with a non-ASCII character", "\033\xc3\xa9x", {'x'}},
        {"rxvt Alt+Up", "\033\033[A", ext(152)},
        {"rxvt Alt+F1", "\033\033[11~", ext(104)},
        {"Alt+keypad", "\033\033Ok", {}},
        {"two ESCs", "\033\033", {27, 27}},
        {"three ESCs", "\033\033\033", {27, 27, 27}},
        {"ESC ESC x", "\033\033x", {27, 0, 45}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family);
        EXPECT_EQ(decode(row.bytes), row.keys);
    }
}

// The counterpart of the test above. The reads are only 1 ms apart, so it is the boundary and not
// the 50 ms wait that makes the ESC a key of its own.
TEST(KeyDecoder, EscAndACharacterInTwoReadsAreTwoKeys) {
    EXPECT_EQ(decode_reads({"\033", "x"}), (Keys{27, 'x'}));
    EXPECT_EQ(decode_reads({"\033", "P"}), (Keys{27, 'P'}));
    EXPECT_EQ(decode_reads({"\033", "\033"}), (Keys{27, 27}));
    EXPECT_EQ(decode_reads({"\033", "\r"}), (Keys{27, 13}));
    // A sequence that a slow link splits after its ESC is still one key.
    EXPECT_EQ(decode_reads({"\033", "[", "A"}), ext(72));
    // The O and the P may share the second read: once ESC has been followed by [ or O in a later
    // read, the sequence goes on, while the P alone in the case above is a typed letter.
    EXPECT_EQ(decode_reads({"\033", "OP"}), ext(59));
}

TEST(KeyDecoder, LoneEscWaitsFiftyMilliseconds) {
    KeyDecoder d;
    keys_reset(d);
    // -1 means that nothing is waiting, so there is no time at which the decoder needs a tick.
    EXPECT_EQ(keys_deadline(d), -1);
    keys_feed(d, bytes_of("\033"), 1000);
    EXPECT_FALSE(keys_ready(d)) << "the start of a sequence must not come out as ESC";
    // The deadline is a point in time and not a duration: fed at 1000 with a wait of 50, it is
    // 1050.
    EXPECT_EQ(keys_deadline(d), 1000 + escape_wait_ms);
    keys_tick(d, 1049);
    EXPECT_FALSE(keys_ready(d));
    // The deadline itself already counts as past: at 1049 nothing comes out, at 1050 the ESC does.
    keys_tick(d, 1050);
    EXPECT_EQ(drain(d), Keys{27});
    EXPECT_EQ(keys_deadline(d), -1);

    // Bytes that come after the wait start a new key; ESC has been given first.
    keys_feed(d, bytes_of("\033"), 2000);
    // No tick comes between the two reads, so keys_feed itself must see that the deadline of 2050
    // has passed. It gives the ESC first and then takes [ and A as typed characters; otherwise the
    // three bytes would join into cursor up.
    keys_feed(d, bytes_of("[A"), 2100);
    EXPECT_EQ(drain(d), (Keys{27, '[', 'A'}));
}

// While the answer to the terminal end's question is awaited (here until
// 2100), an ESC or ESC [ and digits that may begin it wait for the rest
// instead of the 50 ms of a lone ESC and the 500 ms of a stalled sequence;
// anything else goes on as ever, and so does all of it once the answer has
// come or the time is past.
TEST(KeyDecoder, WhileAReportIsAwaitedWhatMayBeginOneWaitsForItsRest) {
    struct Read {
        std::int64_t at;
        std::string_view bytes;
    };
    // The reads of one case with their times, and what must have come out by tick_at. The reports
    // field counts the answers recognised; an answer gives no key bytes, so a case with one report
    // has empty keys.
    struct Case {
        std::string_view what;
        std::vector<Read> reads;
        std::int64_t awaited_until; // -1: the answer has come
        std::int64_t tick_at;       // time passes until then
        Keys keys;
        int reports;
    };
    // The pairs of times bracket the limits. The waiting ESC gives nothing at 2099 and gives 27 at
    // 2100. "\033[1;5" at 1000 would be dropped at 1500, but as it may begin a report it is kept,
    // and the A at 1600 makes it Ctrl+Up, 141. "\033[?1;2" cannot begin one, so it keeps the usual
    // 500 ms. An ESC at 2200 comes after the awaited time and is back to 50 ms, hence 2250.
    const Case cases[] = {
        {"ESC, the rest 60 ms later", {{1000, "\033"}, {1060, "[2;5R"}}, 2100, 2200, {}, 1},
        {"ESC, the rest 300 ms later", {{1000, "\033"}, {1300, "[2;5R"}}, 2100, 2200, {}, 1},
        {"stalled past 500 ms", {{1000, "\033[2;"}, {1700, "5R"}}, 2100, 2200, {}, 1},
        {"an ESC key waits", {{1000, "\033"}}, 2100, 2099, {}, 0},
        {"until the time is past", {{1000, "\033"}}, 2100, 2100, {27}, 0},
        {"a key after the ESC", {{1000, "\033"}, {1060, "x"}}, 2100, 1060, {27, 'x'}, 0},
        {"a whole key", {{1000, "\033[A"}}, 2100, 1000, ext(72), 0},
        {"a key whose rest is late", {{1000, "\033[1;5"}, {1600, "A"}}, 2100, 1600, ext(141), 0},
        {"no report stalls", {{1000, "\033[?1;2"}}, 2100, 1500, {}, 0},
        {"after the time", {{2200, "\033"}}, 2100, 2250, {27}, 0},
        {"after the answer", {{1000, "\033"}}, -1, 1050, {27}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDecoder d;
        keys_reset(d);
        keys_await_report(d, c.awaited_until);
        for (const Read& r : c.reads) {
            // A caller that sleeps until the deadline would have ticked before a read that comes
            // later than it. This checks that the decoder asked for the longer wait: with the
            // usual 50 ms, the ESC fed at 1000 would be due at 1050, before the read at 1300.
            ASSERT_TRUE(keys_deadline(d) < 0 || keys_deadline(d) >= r.at);
            keys_feed(d, bytes_of(r.bytes), r.at);
        }
        keys_tick(d, c.tick_at);
        EXPECT_EQ(drain(d), c.keys);
        EXPECT_EQ(d.reports, c.reports);
        // The extra step is chosen by the label, so a change to that row's text must be made here
        // too, or the step is silently skipped.
        if (c.what == "no report stalls") {
            // Had the sequence not been dropped at 1500, this A would be its last byte and no key
            // would come out.
            keys_feed(d, bytes_of("A"), 1600);
            EXPECT_EQ(drain(d), Keys{'A'}) << "the stalled sequence is dropped, as ever";
        }
    }
}

TEST(KeyDecoder, StalledSequencesAreDroppedWithoutAKey) {
    // Each start breaks off at a different place: after the introducer, among the parameters,
    // inside a string, after one of the three bytes of a mouse report, after two of the three
    // bytes of a character. The last ends in an ESC that may begin the string's terminator, so it
    // has the stall time and must not come out as 27.
    for (std::string_view start : {"\033[", "\033[1;", "\033O", "\033[[", "\033]0;ti", "\033[M!",
                                   "\xe2\x94", "\033P1$r", "\033]0;t\033"}) {
        SCOPED_TRACE(testing::PrintToString(start));
        KeyDecoder d;
        keys_reset(d);
        keys_feed(d, bytes_of(start), 1000);
        EXPECT_EQ(keys_deadline(d), 1000 + sequence_stall_ms);
        keys_tick(d, 1000 + sequence_stall_ms - 1);
        EXPECT_FALSE(keys_ready(d));
        keys_tick(d, 1000 + sequence_stall_ms);
        EXPECT_EQ(keys_deadline(d), -1);
        // A is chosen because it would complete several of these: "\033[" and A make cursor up.
        // Only a decoder that has forgotten the start gives the plain letter.
        keys_feed(d, bytes_of("A"), 1600);
        EXPECT_EQ(drain(d), Keys{'A'}) << "the byte after a dropped sequence is a key of its own";
    }
}

TEST(KeyDecoder, EndOfInputGivesAWaitingEscAndDropsAPartialSequence) {
    KeyDecoder d;
    keys_reset(d);
    keys_feed(d, bytes_of("a\033"), 0);
    // No time passes here: the end of input settles the waiting ESC at once, as no more bytes can
    // come to complete it.
    keys_end(d);
    EXPECT_EQ(drain(d), (Keys{'a', 27}));
    // The same decoder is fed again without a reset, so keys_end must leave it ready for use.
    keys_feed(d, bytes_of("\033[1;"), 10);
    keys_end(d);
    EXPECT_EQ(drain(d), Keys{});
    EXPECT_EQ(keys_deadline(d), -1);
}

TEST(KeyDecoder, OneByteCharactersAreReadAsLatin1WhereTheLocaleIsNotUtf8) {
    // The same characters as in the UTF-8 rows, one byte each: \xe9 gives 130, as \xc3\xa9 does
    // there.
    EXPECT_EQ(decode_reads({"\xe9\xfc"}, KeyText::latin1), (Keys{130, 129}));
    // \x9b is the one-byte form of ESC [, but it must not open a sequence here, or the bytes after
    // it would be swallowed and the x would not come out.
    EXPECT_EQ(decode_reads({"\x9b\xa4x"}, KeyText::latin1), (Keys{'x'}))
        << "C1 controls and characters outside the code page give nothing";
}

TEST(KeyDecoder, AFullQueueNeverSplitsAnExtendedKey) {
    KeyDecoder d;
    keys_reset(d);
    std::string many;
    for (int i = 0; i < 400; ++i)
        many += "\033[A";
    // 400 keys make 800 key bytes, fed in one call with nothing taken out in between. How many are
    // kept is left open; the test asks only that some are and that each is whole.
    keys_feed(d, bytes_of(many), 0);
    const Keys got = drain(d);
    ASSERT_FALSE(got.empty());
    // Must be an ASSERT, since the loop below reads got[i + 1]. An odd count would mean a 0
    // without its scan code, and the next key typed would then be taken for that code.
    ASSERT_EQ(got.size() % 2, 0u);
    for (std::size_t i = 0; i < got.size(); i += 2)
        ASSERT_EQ((Keys{got[i], got[i + 1]}), ext(72));
}

} // namespace
