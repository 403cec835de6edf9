// The path name routines. Each works on NUL-terminated DOS path text and
// writes only inside the buffers it is given.
#include "textlib/paths.h"

#include <algorithm>

#include "console/ascii.h"
#include "textlib/text_view.h"

namespace {

constexpr std::size_t name_walk_limit = 80; // build_name reads no further into source

void make_empty(std::span<char> text) {
    if (!text.empty()) text[0] = '\0';
}

// The comparison is strict because the NUL needs a byte too: eight characters need a buffer of
// nine. An empty span fits nothing, not even empty text.
bool fits(std::span<char> buffer, std::size_t length) {
    return length < buffer.size();
}

// Checks nothing itself, so the caller must have asked fits() first.
void put_text(std::span<char> buffer, std::string_view text) {
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = '\0';
}

// The write end of one build_name output. The position may run past the
// buffer, since a later ':' or '\' sets it back; only what stands at the end
// has to fit.
struct NameWriter {
    std::span<char> buffer;
    std::size_t position = 0;

    void append(char ch) {
        // The + 1 keeps the last byte free for the NUL. With a buffer of 4, "ABCD" stores ABC and
        // leaves position at 4, which finish() then refuses.
        if (position + 1 < buffer.size()) buffer[position] = ch;
        ++position;
    }
    bool finish() {
        if (!fits(buffer, position)) return false;
        buffer[position] = '\0';
        return true;
    }
};

} // namespace

bool split_path(std::string_view path, std::span<char> drive, std::span<char> directory,
                std::span<char> name, std::span<char> extension) {
    std::string_view rest = path;

    std::string_view drive_text;
    // The cuts run from the left, each on what the last one left, so a dot inside a directory name
    // is never taken for the extension. C:\A.B\SAVE.X.Y gives C:, \A.B\, SAVE and .X.Y.
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        drive_text = text_head(rest, colon + 1);
        rest.remove_prefix(colon + 1);
    }
    std::string_view directory_text;
    if (const auto slash = rest.rfind('\\'); slash != std::string_view::npos) {
        directory_text = text_head(rest, slash + 1);
        rest.remove_prefix(slash + 1);
    }
    std::string_view name_text = rest;
    std::string_view extension_text;
    if (const auto dot = rest.find('.'); dot != std::string_view::npos) {
        name_text = text_head(rest, dot);
        extension_text = text_from(rest, dot);
    }

    // All four lengths are checked before anything is written, so a failure never leaves some
    // pieces filled and others not.
    if (!fits(drive, drive_text.size()) || !fits(directory, directory_text.size()) ||
        !fits(name, name_text.size()) || !fits(extension, extension_text.size())) {
        make_empty(drive);
        make_empty(directory);
        make_empty(name);
        make_empty(extension);
        return false;
    }
    put_text(drive, drive_text);
    put_text(directory, directory_text);
    put_text(name, name_text);
    put_text(extension, extension_text);
    return true;
}

bool merge_path(std::span<char> out, std::string_view drive, std::string_view directory,
                std::string_view name, std::string_view extension) {
    const std::size_t length = drive.size() + directory.size() + name.size() + extension.size();
    if (!fits(out, length)) {
        make_empty(out);
        return false;
    }
    std::size_t position = 0;
    for (const std::string_view piece : {drive, directory, name, extension}) {
        std::copy(piece.begin(), piece.end(), out.begin() + static_cast<std::ptrdiff_t>(position));
        position += piece.size();
    }
    out[position] = '\0';
    return true;
}

// With prefix X, C:\WING\SM2.DAT gives X2.DAT and plain 2DAT; with *X it gives XSM2.DAT and
// SM2DAT.
bool build_name(char* source, std::span<char> out_name, std::span<char> out_plain,
                std::string_view prefix) {
    const bool keep_all = prefix.starts_with('*');
    if (keep_all) prefix.remove_prefix(1);
    // An unwanted plain output has to be left out of the final check, since finish() on an empty
    // span always fails.
    const bool plain_wanted = !out_plain.empty();

    NameWriter name{out_name};
    NameWriter plain{out_plain};
    for (const char ch : prefix)
        name.append(ch);
    bool in_brackets = false;

    // The limit is tested before the byte is read, so a source without a NUL in its first 80
    // characters is not read beyond them. Stopping there is no failure.
    for (std::size_t i = 0; i < name_walk_limit && source[i] != '\0'; ++i) {
        const char ch = ascii_upper(source[i]);
        source[i] = ch;
        switch (ch) {
        case '.':
            // A kept dot moves the position past the prefix, which also ends the dropping of
            // leading characters: AB.C with an empty prefix gives .C.
            if (!in_brackets) name.append(ch);
            break;
        case ':':
        case '\\':
            // A new directory level: what came before was no part of the last name.
            name.position = prefix.size();
            plain.position = 0;
            break;
        // Brackets do not nest: the first ']' closes the list, however many '[' came before it.
        case '[': in_brackets = true; break;
        case ']': in_brackets = false; break;
        default:
            if (in_brackets) break;
            // A position still at the prefix's end means nothing of this name has been kept yet.
            if (!keep_all && name.position == prefix.size() && !ascii_is_digit(ch)) break;
            name.append(ch);
            if (plain_wanted) plain.append(ch);
            break;
        }
    }

    // Both outputs are finished before either result is judged, as one that does not fit empties
    // the other too.
    const bool name_fits = name.finish();
    const bool plain_fits = !plain_wanted || plain.finish();
    if (!name_fits || !plain_fits) {
        make_empty(out_name);
        make_empty(out_plain);
        return false;
    }
    return true;
}

// One pass with no backtracking: '*' takes everything up to the dot or the end, so A*B does not
// match AXB, because the B is still unmatched when the name ends.
bool match_name(std::string_view name, std::string_view pattern) {
    std::size_t p = 0;
    // Past its end the pattern reads as NUL, so the tests below need no length check of their own.
    const auto pattern_at = [&] { return p < pattern.size() ? ascii_upper(pattern[p]) : '\0'; };

    // The walk takes in the name's end as one more character: it closes the
    // last part like a dot does.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const char ch = i < name.size() ? ascii_upper(name[i]) : '\0';
        if (ch == '.' || ch == '\0') {
            while (pattern_at() == '?' || pattern_at() == '*')
                ++p;
            // The name's end may use up the pattern's dot as well, so README matches README.*. A
            // pattern already at its end passes here too: README. matches README, while README.X
            // fails on the X.
            if (pattern_at() == '.') {
                ++p;
            } else if (pattern_at() != '\0') {
                return false;
            }
            if (ch == '\0') return true;
            continue;
        }
        switch (const char want = pattern_at()) {
        // The pattern's part ended before the name's did: ABC against AB or AB.C.
        case '\0':
        case '.': return false;
        // The pattern stays on the '*', which therefore meets the next character as well; the skip
        // at the end of the part moves past it.
        case '*': break;
        case '?': ++p; break;
        default:
            if (want != ch) return false;
            ++p;
            break;
        }
    }
    return true;
}
