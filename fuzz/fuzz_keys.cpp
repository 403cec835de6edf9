// The key decoder on any byte stream with any timing. The input is a mode
// byte (bit 0: Latin-1 text; bit 1: a cursor report awaited for a time the
// other bits give), then reads: a control byte (the time before the read, in steps
// of 5 ms, and whether the keys are taken out after it) and a length byte,
// then the bytes of that read. Checks: never a crash; a 0 always comes with
// its scan code; a tick before keys_deadline changes nothing; after the end
// nothing waits on time; and 27 comes out only for an ESC that could stand
// alone: one that ends its read or is followed in it by another ESC (ESC
// ESC x is ESC and Alt+x), or a terminal's report of the ESC key or of
// Ctrl+[ (the digits 27 or 91 in a CSI u or CSI 27;m;code ~ report), never
// for the ESC that begins a sequence or gives Alt to the key after it.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "terminal/keys.h"

namespace {

struct Tally {
    int escapes_out = 0;
    bool scan_next = false;
};

void take_keys(KeyDecoder& d, Tally& t) {
    for (int key = keys_next(d); key >= 0; key = keys_next(d)) {
        fuzz_check(key <= 255, "a key is a byte");
        if (t.scan_next) {
            t.scan_next = false;
            continue;
        }
        if (key == 0) {
            t.scan_next = true;
            fuzz_check(keys_ready(d), "a 0 comes with its scan code");
        } else if (key == 27) {
            ++t.escapes_out;
        }
    }
}

void check_shape(const KeyDecoder& d) {
    fuzz_check(d.out_count >= 0 && d.out_count <= static_cast<int>(d.out.size()) &&
                   d.out_head >= 0 && d.out_head < static_cast<int>(d.out.size()),
               "the key queue stays inside its room");
    fuzz_check(d.param_length >= 0 && d.param_length <= static_cast<int>(d.params.size()),
               "the parameters stay inside their room");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The reads, and all their bytes one after another as the decoder sees them.
    struct Read {
        std::uint8_t control;
        std::size_t from, length; // in stream
    };
    std::vector<Read> reads;
    std::vector<std::uint8_t> stream;
    for (std::size_t at = 1; at + 2 <= size;) {
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        reads.push_back({data[at], stream.size(), length});
        stream.insert(stream.end(), data + at + 2, data + at + 2 + length);
        at += 2 + length;
    }

    int may_stand_alone = 0;
    for (const Read& r : reads) {
        for (std::size_t i = r.from; i < r.from + r.length; ++i) {
            if (stream[i] != 27) continue;
            if (i + 1 == r.from + r.length || stream[i + 1] == 27) ++may_stand_alone;
            // A keyboard report of ESC itself or of Ctrl+[, which is ESC:
            // the digits 27 or 91 inside the sequence (its introducer, then
            // parameter bytes, as many as there are: 0027 is 27 too), which
            // may go on in the reads after this one.
            const auto in_sequence = [&](std::size_t j) {
                return j < i + 3 || (stream[j] >= 0x30 && stream[j] <= 0x3F);
            };
            for (std::size_t j = i + 1; j + 1 < stream.size() && in_sequence(j); ++j) {
                if ((stream[j] == '2' && stream[j + 1] == '7') ||
                    (stream[j] == '9' && stream[j + 1] == '1'))
                    ++may_stand_alone;
            }
        }
    }

    static KeyDecoder d;
    keys_reset(d, data[0] & 1 ? KeyText::latin1 : KeyText::utf8);
    if (data[0] & 2) keys_await_report(d, 1000 + 20 * (data[0] >> 2));
    Tally tally;
    std::int64_t now = 1000;
    for (const Read& r : reads) {
        const std::int64_t at = now + 5 * (r.control & 0x7F);
        // Nothing is due before the deadline; at it, whatever waited is done.
        const std::int64_t deadline = keys_deadline(d);
        if (deadline >= 0 && deadline <= at) {
            const int before = d.out_count;
            const DecodeState state = d.state;
            if (deadline - 1 >= now) {
                keys_tick(d, deadline - 1);
                fuzz_check(d.out_count == before && d.state == state,
                           "a tick before the deadline changes nothing");
            }
            keys_tick(d, deadline);
            check_shape(d);
        }
        now = at;
        keys_feed(d, std::span<const std::uint8_t>(stream).subspan(r.from, r.length), now);
        check_shape(d);
        if (r.control & 0x80) take_keys(d, tally);
    }
    keys_end(d);
    check_shape(d);
    fuzz_check(keys_deadline(d) == -1, "after the end nothing waits on time");
    take_keys(d, tally);
    fuzz_check(tally.escapes_out <= may_stand_alone, "27 only for an ESC that stood alone");
    fuzz_check(!tally.scan_next, "no scan code is left hanging");
    return 0;
}
