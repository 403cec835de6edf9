// Path names in the DOS form: cut into drive, directory, name and extension
// and joined again, a new name made from a path's last name and a prefix, and
// a name compared with a '?' and '*' pattern. The backslash is the only
// separator; '/' is an ordinary character here. Every output goes into a
// buffer the caller sizes: a result that would not fit is never cut, the
// routine says so and leaves its outputs empty.
#pragma once

#include <span>
#include <string_view>

// Drive: through the first ':'. Directory: the rest through its last '\'.
// Name: the rest up to its first '.'. Extension: from that '.' to the end.
// Missing pieces are empty; the four joined give back the path. False when a
// piece does not fit its buffer; then every output is empty text.
[[nodiscard]] bool split_path(std::string_view path, std::span<char> drive,
                              std::span<char> directory, std::span<char> name,
                              std::span<char> extension);

// The four pieces joined in this order, nothing between them. False when the
// whole does not fit; then the output is empty text.
[[nodiscard]] bool merge_path(std::span<char> out, std::string_view drive,
                              std::string_view directory, std::string_view name,
                              std::string_view extension);

// out_name: the prefix and the last name of source (after its last ':' or '\',
// a bracketed [DIR.SUB] list skipped); without a leading '*' on the prefix the
// name's characters before its first digit or dot are dropped. out_plain: the
// same without prefix and dots; an empty span means it is not wanted. The
// first 80 characters of source at most are read, and uppercased in place.
// False when a result does not fit; then both outputs are empty text.
[[nodiscard]] bool build_name(char* source, std::span<char> out_name, std::span<char> out_plain,
                              std::string_view prefix);

// Whether name fits pattern, letters in either case. '?' takes one character
// and '*' the rest of a part (before or after the dot); trailing '?' and '*'
// may take nothing, and once the name has ended the pattern's rest is not read.
bool match_name(std::string_view name, std::string_view pattern);
