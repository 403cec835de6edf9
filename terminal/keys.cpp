// The key decoder's state machine and its tables: the sequences of xterm,
// VTE, kitty, rxvt, the Linux console, PuTTY, tmux and screen, read as the
// union whatever TERM says (terminal.cpp lists them), each giving the PC's
// code for the same key; every other sequence is read to its end and dropped.
#include "terminal/keys.h"

#include <algorithm>

#include "console/charset.h"
#include "console/pc_key_bytes.h"
#include "console/pc_keys.h"

namespace {

using Named = PcKey;

// CSI n ~ and rxvt's CSI n $, n ^, n @. rxvt and the Linux console send
// Shift+F3 to Shift+F10 as 25 to 34; their Shift+F1 and Shift+F2 are the
// same bytes as F11 and F12 elsewhere, and read as those.
struct TildeKey {
    int number;
    Named key;
    bool shifted = false;
};

constexpr TildeKey tilde_keys[] = {
    {.number = 1, .key = Named::home},
    {.number = 2, .key = Named::insert},
    {.number = 3, .key = Named::del},
    {.number = 4, .key = Named::end},
    {.number = 5, .key = Named::page_up},
    {.number = 6, .key = Named::page_down},
    {.number = 7, .key = Named::home},
    {.number = 8, .key = Named::end},
    {.number = 11, .key = Named::f1},
    {.number = 12, .key = Named::f2},
    {.number = 13, .key = Named::f3},
    {.number = 14, .key = Named::f4},
    {.number = 15, .key = Named::f5},
    {.number = 17, .key = Named::f6},
    {.number = 18, .key = Named::f7},
    {.number = 19, .key = Named::f8},
    {.number = 20, .key = Named::f9},
    {.number = 21, .key = Named::f10},
    {.number = 23, .key = Named::f11},
    {.number = 24, .key = Named::f12},
    {.number = 25, .key = Named::f3, .shifted = true},
    {.number = 26, .key = Named::f4, .shifted = true},
    {.number = 28, .key = Named::f5, .shifted = true},
    {.number = 29, .key = Named::f6, .shifted = true},
    {.number = 31, .key = Named::f7, .shifted = true},
    {.number = 32, .key = Named::f8, .shifted = true},
    {.number = 33, .key = Named::f9, .shifted = true},
    {.number = 34, .key = Named::f10, .shifted = true},
};

// Final bytes of CSI and SS3 that name a key, with or without modifiers.
struct FinalKey {
    char final;
    Named key;
};

constexpr FinalKey letter_keys[] = {
    {.final = 'A', .key = Named::up},    {.final = 'B', .key = Named::down},
    {.final = 'C', .key = Named::right}, {.final = 'D', .key = Named::left},
    {.final = 'H', .key = Named::home},  {.final = 'F', .key = Named::end},
    {.final = 'P', .key = Named::f1},    {.final = 'Q', .key = Named::f2},
    {.final = 'R', .key = Named::f3},    {.final = 'S', .key = Named::f4},
};

// PuTTY's VT100+ keyboard sends F5 to F12 as SS3 T to [. SS3 X is also the
// keypad's "=" in application mode; it is read as F9, which every screen
// ignores, rather than as "=", which edits a field.
constexpr FinalKey putty_function_keys[] = {
    {.final = 'T', .key = Named::f5},  {.final = 'U', .key = Named::f6},
    {.final = 'V', .key = Named::f7},  {.final = 'W', .key = Named::f8},
    {.final = 'X', .key = Named::f9},  {.final = 'Y', .key = Named::f10},
    {.final = 'Z', .key = Named::f11}, {.final = '[', .key = Named::f12},
};

// rxvt's modified arrows: CSI a..d with Shift, SS3 a..d with Ctrl.
constexpr FinalKey rxvt_arrows[] = {
    {.final = 'a', .key = Named::up},
    {.final = 'b', .key = Named::down},
    {.final = 'c', .key = Named::right},
    {.final = 'd', .key = Named::left},
};

// The keypad in application mode.
struct KeypadKey {
    char final;
    char character;
};

constexpr KeypadKey keypad_keys[] = {
    {.final = 'M', .character = '\r'}, {.final = 'I', .character = '\t'},
    {.final = 'j', .character = '*'},  {.final = 'k', .character = '+'},
    {.final = 'l', .character = ','},  {.final = 'm', .character = '-'},
    {.final = 'n', .character = '.'},  {.final = 'o', .character = '/'},
    {.final = 'p', .character = '0'},  {.final = 'q', .character = '1'},
    {.final = 'r', .character = '2'},  {.final = 's', .character = '3'},
    {.final = 't', .character = '4'},  {.final = 'u', .character = '5'},
    {.final = 'v', .character = '6'},  {.final = 'w', .character = '7'},
    {.final = 'x', .character = '8'},  {.final = 'y', .character = '9'},
};

using Mods = PcModifiers;

constexpr int out_room = static_cast<int>(std::tuple_size_v<decltype(KeyDecoder::out)>);

void give_byte(KeyDecoder& d, std::uint8_t b) {
    if (d.out_count >= out_room) return;
    d.out[(d.out_head + d.out_count) % out_room] = b;
    ++d.out_count;
}

// Both bytes of an extended key or neither: a lone 0 would swallow the next
// key as its scan code.
void give_key(KeyDecoder& d, const PcKeyBytes& key) {
    if (d.out_count + key.count > out_room) return;
    for (int i = 0; i < key.count; ++i)
        give_byte(d, key.bytes[i]);
}

void give_scan(KeyDecoder& d, std::uint8_t scan) {
    give_key(d, {.bytes = {key_extended, scan}, .count = 2});
}

void give_escapes(KeyDecoder& d, int count) {
    for (int i = 0; i < count; ++i)
        give_byte(d, key_escape);
}

void give_named(KeyDecoder& d, Named key, Mods mods) {
    give_key(d, pc_bytes_of_named(key, mods));
}

void give_alt(KeyDecoder& d, std::uint8_t ch) {
    give_key(d, pc_bytes_of_typed(ch, {.alt = true}));
}

// A character reported with its modifiers (CSI code;m u, CSI 27;m;code ~).
void give_typed(KeyDecoder& d, int code, Mods mods) {
    give_key(d, pc_bytes_of_typed(static_cast<char32_t>(code), mods));
}

// Parameters of a sequence: numbers separated by ';'. Anything else in them
// (private markers such as '?', '<' or '>', sub-parameters with ':') makes
// the sequence one that is not a key.
struct Params {
    int value[4] = {};
    int count = 0;
    bool ok = true;
};

Params read_params(const KeyDecoder& d) {
    Params p;
    if (d.param_length == 0) return p;
    p.count = 1;
    for (int i = 0; i < d.param_length; ++i) {
        const std::uint8_t b = d.params[i];
        if (b == ';') {
            if (p.count == 4) return {.ok = false};
            ++p.count;
        } else if (b >= '0' && b <= '9') {
            int& v = p.value[p.count - 1];
            if (v > 99999) return {.ok = false};
            v = v * 10 + (b - '0');
        } else {
            return {.ok = false};
        }
    }
    return p;
}

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 (+ Meta 8, read as Alt).
bool read_mods(int value, Mods& mods) {
    if (value <= 1) return value >= 0;
    if (value > 16) return false;
    const int bits = value - 1;
    mods.shift = mods.shift || (bits & 1) != 0;
    mods.alt = mods.alt || (bits & 2) != 0 || (bits & 8) != 0;
    mods.ctrl = mods.ctrl || (bits & 4) != 0;
    return true;
}

const TildeKey* find_tilde(int number) {
    for (const TildeKey& t : tilde_keys) {
        if (t.number == number) return &t;
    }
    return nullptr;
}

template <std::size_t N>
const FinalKey* find_final(const FinalKey (&table)[N], std::uint8_t final) {
    for (const FinalKey& k : table) {
        if (static_cast<std::uint8_t>(k.final) == final) return &k;
    }
    return nullptr;
}

// A letter final takes no parameters, or 1;m (a lone "1" is the same as none).
bool letter_mods(const Params& p, Mods& mods) {
    if (p.count == 0) return true;
    if (p.value[0] > 1 || p.count > 2) return false;
    return p.count == 1 || read_mods(p.value[1], mods);
}

void decode_csi(KeyDecoder& d, std::uint8_t final) {
    if (d.malformed || d.intermediates > 0) return;
    const Params p = read_params(d);
    if (!p.ok) return;
    Mods mods{.alt = d.alt};
    switch (final) {
    case '~': {
        if (p.count == 3 && p.value[0] == 27) {
            if (read_mods(p.value[1], mods)) give_typed(d, p.value[2], mods);
            return;
        }
        if (p.count < 1 || p.count > 2) return;
        const TildeKey* t = find_tilde(p.value[0]);
        if (!t || (p.count == 2 && !read_mods(p.value[1], mods))) return;
        mods.shift = mods.shift || t->shifted;
        give_named(d, t->key, mods);
        return;
    }
    case '$':
    case '^':
    case '@': {
        if (p.count != 1) return;
        const TildeKey* t = find_tilde(p.value[0]);
        if (!t) return;
        mods.shift = final != '^' || t->shifted;
        mods.ctrl = final != '$';
        give_named(d, t->key, mods);
        return;
    }
    case 'u':
        if (p.count < 1 || p.count > 2 || (p.count == 2 && !read_mods(p.value[1], mods))) return;
        give_typed(d, p.value[0], mods);
        return;
    case 'Z':
        if (letter_mods(p, mods)) give_scan(d, scan_shift_tab);
        return;
    case 'R':
        // A cursor position report; on row 1 it is the same bytes as F3
        // with modifiers, which is why the terminal end asks on row 2.
        if (p.count == 2 && p.value[0] >= 2) {
            if (d.reports++ == 0) {
                d.report_row = p.value[0];
                d.report_column = p.value[1];
            }
            return;
        }
        break;
    default: break;
    }
    if (const FinalKey* k = find_final(rxvt_arrows, final)) {
        mods.shift = true;
        if (p.count == 0) give_named(d, k->key, mods);
        return;
    }
    if (const FinalKey* k = find_final(letter_keys, final)) {
        if (letter_mods(p, mods)) give_named(d, k->key, mods);
    }
}

void decode_ss3(KeyDecoder& d, std::uint8_t final) {
    if (d.malformed || d.intermediates > 0) return;
    const Params p = read_params(d);
    if (!p.ok) return;
    Mods mods{.alt = d.alt};
    // Old xterms put the modifier alone after SS3 (SS3 2 P for Shift+F1).
    const bool mods_ok = p.count == 1 ? read_mods(p.value[0], mods) : letter_mods(p, mods);
    if (!mods_ok) return;
    for (const KeypadKey& k : keypad_keys) {
        if (static_cast<std::uint8_t>(k.final) != final) continue;
        if (mods.alt) {
            give_alt(d, static_cast<std::uint8_t>(k.character));
        } else {
            give_byte(d, static_cast<std::uint8_t>(k.character));
        }
        return;
    }
    if (const FinalKey* k = find_final(rxvt_arrows, final)) {
        mods.ctrl = true;
        give_named(d, k->key, mods);
    } else if (const FinalKey* l = find_final(letter_keys, final)) {
        give_named(d, l->key, mods);
    } else if (const FinalKey* f = find_final(putty_function_keys, final)) {
        give_named(d, f->key, mods);
    }
}

void process_byte(KeyDecoder& d, std::uint8_t b);

void begin_utf8(KeyDecoder& d, std::uint8_t b, bool alt) {
    // A stray continuation byte, or one that UTF-8 never uses, gives nothing.
    if (utf8_begin(d.utf8, b) != Utf8Step::more) return;
    d.state = DecodeState::utf8;
    d.alt = alt;
}

void begin_sequence(KeyDecoder& d, DecodeState state, bool alt) {
    d.state = state;
    d.alt = alt;
    d.param_length = 0;
    d.intermediates = 0;
    d.malformed = false;
}

void ground_byte(KeyDecoder& d, std::uint8_t b) {
    if (b == 0x1B) {
        d.state = DecodeState::escape;
        d.escapes = 1;
        d.escape_in_read = true;
    } else if (b == 0x00) {
        // Ctrl+@ (and Ctrl+Space) is 0 and 3 on the PC; a bare 0 would make
        // the screens read the next key as a scan code.
        give_scan(d, scan_ctrl_at);
    } else if (b == 0x7F || b == 0x08) {
        give_byte(d, key_backspace);
    } else if (b < 0x80) {
        give_byte(d, b);
    } else if (d.text == KeyText::latin1) {
        if (b >= 0xA0) {
            const int c = cp437_from_unicode(b);
            if (c >= 0) give_byte(d, static_cast<std::uint8_t>(c));
        }
    } else {
        begin_utf8(d, b, false);
    }
}

void escape_byte(KeyDecoder& d, std::uint8_t b) {
    const bool alt = d.escapes == 2;
    if (!d.escape_in_read) {
        // A sequence split over reads (a slow link) still reads as one; any
        // other byte of a later read is a key of its own after ESC.
        if (b == '[' || b == 'O') {
            begin_sequence(d, b == '[' ? DecodeState::csi : DecodeState::ss3, alt);
            return;
        }
        give_escapes(d, d.escapes);
        d.state = DecodeState::ground;
        process_byte(d, b);
        return;
    }
    switch (b) {
    case 0x1B:
        if (alt) give_byte(d, key_escape);
        d.escapes = 2;
        return;
    case '[': begin_sequence(d, DecodeState::csi, alt); return;
    case 'O': begin_sequence(d, DecodeState::ss3, alt); return;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
        // A string comes in one piece with its body; the same two bytes
        // alone at the end of a read are Alt with that key (see keys_feed).
        if (alt) give_byte(d, key_escape);
        d.state = DecodeState::string_intro;
        d.intro = b;
        return;
    default: break;
    }
    if (alt) give_byte(d, key_escape);
    d.state = DecodeState::ground;
    if (b < 0x20 || b == 0x7F) return; // Alt with a control key: no PC code
    if (b < 0x80) {
        give_alt(d, b);
    } else if (d.text == KeyText::utf8) {
        begin_utf8(d, b, true); // Alt with a non-ASCII character: dropped whole
    }
}

bool params_all_digits(const KeyDecoder& d) {
    for (int i = 0; i < d.param_length; ++i) {
        if (d.params[i] < '0' || d.params[i] > '9') return false;
    }
    return d.param_length > 0;
}

void add_param(KeyDecoder& d, std::uint8_t b) {
    if (d.intermediates > 0 || d.param_length == static_cast<int>(d.params.size())) {
        d.malformed = true;
        return;
    }
    d.params[d.param_length++] = b;
}

// A byte that cannot belong to the sequence ends it unread; the byte is then
// taken as it would be between keys.
void cut_sequence(KeyDecoder& d, std::uint8_t b) {
    d.state = DecodeState::ground;
    process_byte(d, b);
}

void csi_byte(KeyDecoder& d, std::uint8_t b) {
    if (b >= 0x30 && b <= 0x3F) {
        add_param(d, b);
    } else if (b == '$' && d.intermediates == 0 && params_all_digits(d)) {
        // rxvt ends its shifted keys with '$', an intermediate byte by the standard.
        d.state = DecodeState::ground;
        decode_csi(d, b);
    } else if (b >= 0x20 && b <= 0x2F) {
        ++d.intermediates;
    } else if (b >= 0x40 && b <= 0x7E) {
        const bool bare = d.param_length == 0 && d.intermediates == 0;
        if (bare && b == '[') {
            d.state = DecodeState::linux_fn;
        } else if (bare && b == 'M') {
            d.state = DecodeState::mouse; // X10 mouse report: three raw bytes follow
            d.raw_left = 3;
        } else {
            d.state = DecodeState::ground;
            decode_csi(d, b);
        }
    } else {
        cut_sequence(d, b);
    }
}

void ss3_byte(KeyDecoder& d, std::uint8_t b) {
    if (b >= 0x30 && b <= 0x3F) {
        add_param(d, b);
    } else if (b >= 0x20 && b <= 0x2F) {
        ++d.intermediates;
    } else if (b >= 0x40 && b <= 0x7E) {
        d.state = DecodeState::ground;
        decode_ss3(d, b);
    } else {
        cut_sequence(d, b);
    }
}

void linux_fn_byte(KeyDecoder& d, std::uint8_t b) {
    if (b >= 0x40 && b <= 0x7E) {
        d.state = DecodeState::ground;
        if (b >= 'A' && b <= 'E') {
            give_named(d, static_cast<Named>(static_cast<int>(Named::f1) + (b - 'A')),
                       {.alt = d.alt});
        }
    } else if (b < 0x20 || b >= 0x7F) {
        cut_sequence(d, b);
    }
}

void string_byte(KeyDecoder& d, std::uint8_t b) {
    if (b == 0x07) {
        d.state = DecodeState::ground; // BEL ends an OSC string
    } else if (b == 0x1B) {
        d.state = DecodeState::string_escape;
        d.escape_in_read = true;
    } else if (b < 0x20) {
        cut_sequence(d, b);
    }
}

void string_escape_byte(KeyDecoder& d, std::uint8_t b) {
    if (b == '\\') {
        d.state = DecodeState::ground; // ST ends the string
        return;
    }
    // Not ST: the string was cut, and the ESC starts whatever comes next.
    d.state = DecodeState::escape;
    d.escapes = 1;
    process_byte(d, b);
}

void utf8_byte(KeyDecoder& d, std::uint8_t b) {
    const Utf8Step step = utf8_next(d.utf8, b);
    if (step == Utf8Step::cut) {
        cut_sequence(d, b);
        return;
    }
    if (step == Utf8Step::more) return;
    d.state = DecodeState::ground;
    if (step != Utf8Step::done || d.alt) return;
    const int byte = cp437_from_unicode(d.utf8.value);
    if (byte >= 0) give_byte(d, static_cast<std::uint8_t>(byte));
}

void process_byte(KeyDecoder& d, std::uint8_t b) {
    switch (d.state) {
    case DecodeState::ground: ground_byte(d, b); return;
    case DecodeState::escape: escape_byte(d, b); return;
    case DecodeState::csi: csi_byte(d, b); return;
    case DecodeState::ss3: ss3_byte(d, b); return;
    case DecodeState::linux_fn: linux_fn_byte(d, b); return;
    case DecodeState::string_intro:
        d.state = DecodeState::string;
        string_byte(d, b);
        return;
    case DecodeState::string: string_byte(d, b); return;
    case DecodeState::string_escape: string_escape_byte(d, b); return;
    case DecodeState::mouse:
        if (--d.raw_left == 0) d.state = DecodeState::ground;
        return;
    case DecodeState::utf8: utf8_byte(d, b); return;
    }
}

// While a report is awaited, the time until which what has come so far may
// still become one: a lone ESC, or ESC [ and digits and ';'. -1 otherwise.
std::int64_t report_wait_until(const KeyDecoder& d) {
    if (d.report_until_ms < 0) return -1;
    if (d.state == DecodeState::escape && d.escapes == 1) return d.report_until_ms;
    if (d.state != DecodeState::csi || d.alt || d.malformed || d.intermediates > 0) return -1;
    for (int i = 0; i < d.param_length; ++i) {
        if (d.params[i] != ';' && (d.params[i] < '0' || d.params[i] > '9')) return -1;
    }
    return d.report_until_ms;
}

} // namespace

void keys_reset(KeyDecoder& decoder, KeyText text) {
    decoder = KeyDecoder{};
    decoder.text = text;
}

void keys_feed(KeyDecoder& decoder, std::span<const std::uint8_t> bytes, std::int64_t now_ms) {
    keys_tick(decoder, now_ms);
    if (bytes.empty()) return;
    decoder.escape_in_read = false;
    decoder.last_byte_ms = now_ms;
    for (std::uint8_t b : bytes)
        process_byte(decoder, b);
    if (decoder.state == DecodeState::string_intro) {
        decoder.state = DecodeState::ground;
        give_alt(decoder, decoder.intro);
    }
}

void keys_tick(KeyDecoder& decoder, std::int64_t now_ms) {
    if (decoder.state == DecodeState::ground || now_ms < report_wait_until(decoder)) return;
    const std::int64_t waited = now_ms - decoder.last_byte_ms;
    if (decoder.state == DecodeState::escape) {
        if (waited < escape_wait_ms) return;
        give_escapes(decoder, decoder.escapes);
        decoder.state = DecodeState::ground;
        return;
    }
    if (waited >= sequence_stall_ms) decoder.state = DecodeState::ground;
}

void keys_end(KeyDecoder& decoder) {
    if (decoder.state == DecodeState::escape) give_escapes(decoder, decoder.escapes);
    decoder.state = DecodeState::ground;
}

void keys_await_report(KeyDecoder& decoder, std::int64_t until_ms) {
    decoder.report_until_ms = until_ms;
}

std::int64_t keys_deadline(const KeyDecoder& decoder) {
    switch (decoder.state) {
    case DecodeState::ground: return -1;
    case DecodeState::escape:
        return std::max(decoder.last_byte_ms + escape_wait_ms, report_wait_until(decoder));
    default: return std::max(decoder.last_byte_ms + sequence_stall_ms, report_wait_until(decoder));
    }
}

int keys_next(KeyDecoder& decoder) {
    if (decoder.out_count == 0) return -1;
    const int b = decoder.out[decoder.out_head];
    decoder.out_head = (decoder.out_head + 1) % out_room;
    --decoder.out_count;
    return b;
}
