// Key codes the pilot display and its views act on: PC character codes, and
// the scan codes that follow the 0 of an extended key.
#pragma once

inline constexpr int key_escape = 27;
inline constexpr int key_extended = 0; // the next read is a scan code

inline constexpr int scan_f1 = 59;
inline constexpr int scan_f2 = 60;
inline constexpr int scan_f3 = 61;
inline constexpr int scan_f4 = 62;
inline constexpr int scan_f5 = 63;
inline constexpr int scan_up = 72;
inline constexpr int scan_page_up = 73; // the code of capital I as well
inline constexpr int scan_left = 75;
inline constexpr int scan_right = 77;
inline constexpr int scan_down = 80;
inline constexpr int scan_page_down = 81; // the code of capital Q as well
