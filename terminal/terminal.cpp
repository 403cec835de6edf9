// The terminal end: raw mode like the PC keyboard, the screen sent as one
// write of changed cells when the program waits for a key, the decoder fed
// from standard input, and the terminal given back on every way out. What
// is sent is built by present.cpp; how keys are read, by keys.cpp; what a
// kind of terminal can do, by terminal_kinds.cpp; the window's title, by
// window_title.cpp.
//
// Sent to the terminal (only when standard output is a terminal):
//   CSI 8;r;c t                  at start, where the terminal is smaller than 80 x 25: asked
//                                to grow; at the end asked for its old size back
//   CSI ? 7 l / CSI ? 7 h        autowrap off while running, on at the end
//   CSI ? 1036 h / CSI ? 1036 l  Alt sends ESC (xterm-like terminals; not the Linux console)
//   ESC ( U / ESC ( B            Linux console without UTF-8: glyphs straight from its font
//   CSI 22;0 t, OSC 2;name ST, CSI 23;0 t
//                                while the frame's bottom line is out of sight (80 x 24), the
//                                file's name as the window's title, over the player's own,
//                                which comes back at the end; only where TERM names a kind
//                                that keeps a stack of titles (window_title.cpp)
//   CSI m, CSI H, CSI 2 J        colours reset, home, clear: the first frame and every repaint
//   LF (or CSI 2 H), SP, CSI b, CSI 6 n
//                                once, in the first frame, on the cleared second row: does the
//                                terminal repeat a character? Its cursor report says (column
//                                3: yes), whenever it comes; unless TERM says it cannot
//   CSI 6 n                      after the first frame, and after each frame on a line that
//                                proved slow or far (the first frame took over 20 ms to be
//                                shown): the answer tells that the terminal has shown the
//                                frame; only with the cursor below the first row
//   CSI ? 25 l / CSI ? 25 h      cursor hidden while a long frame is written (over 160 bytes),
//                                unless it is one run of characters that leaves the cursor
//                                where it ends; a frame cut short leaves it hidden until the
//                                next one ends
//   CSI r;c H, CSI ;c H, CSI r H, CSI n A/B/C/D, CSI n G, CSI n d, CR, LF, BS, ESC D, ESC M,
//   ESC E                        cursor moves, the cheapest for each step
//   CSI n b                      the character just written n times more (REP), only where
//                                the terminal's answer showed it, from the frame after it
//   CSI n X                      n blanks from the cursor (ECH), where TERM says the terminal
//                                erases; blanks in a background colour only where TERM says
//                                it erases in the background colour
//   CSI t;b r, CSI n S / CSI n T (or ESC D / ESC M at the region's edge), CSI r
//                                rows moved by scrolling a region, where TERM says it has one
//   SGR 0 (also as an empty first parameter), 1, 22, 30-37, 40-47, 90-97, 38;2;r;g;b,
//   48;2;r;g;b                   colours: 16 ANSI colours (bold for bright text on the
//                                Linux console), or the VGA palette where COLORTERM says
//                                truecolor or 24bit
//   BEL                          the bell
//   characters                   code page 437 as UTF-8, or the bytes for the Linux
//                                console's font, or ASCII stand-ins; never a control code
// Understood from the terminal (keys.cpp decodes them, whatever TERM says):
//   CSI A B C D H F, SS3 A B C D H F  arrows, Home, End; CSI 1;m X with xterm's modifiers
//   SS3 P Q R S, CSI 1;m P..S         F1 to F4 (SS3 m P from old xterms)
//   CSI n ~, CSI n;m ~                Home 1 7, Ins 2, Del 3, End 4 8, PgUp 5, PgDn 6,
//                                     F1-F5 11-15, F6-F10 17-21, F11 23, F12 24, Shift+F3-F10 25-34
//   CSI n $, CSI n ^, CSI n @         rxvt: the same with Shift, Ctrl, Ctrl+Shift
//   CSI a..d, SS3 a..d                rxvt: Shift and Ctrl arrows
//   CSI [ A..E                        the Linux console's F1 to F5
//   SS3 T..Y, SS3 Z, SS3 [            PuTTY's F5 to F12
//   SS3 j..y, SS3 M                   the keypad in application mode
//   CSI Z                             Shift+Tab
//   CSI code;m u, CSI 27;m;code ~     characters with modifiers
//   CSI r;c R, r from 2               cursor position reports: the answer to the question, then
//                                     to each CSI 6 n after a frame; never keys. For 1.1 s after
//                                     the question, until it is answered, an ESC or ESC [ and
//                                     digits so far wait for the rest of a report rather than
//                                     50 ms (an ESC key pressed then acts that much later)
//   ESC and a character, one read     Alt with that key
//   ESC alone for 50 ms               ESC
//   CR, DEL or BS, TAB, other bytes   Enter, Backspace, Tab, Ctrl+letters, typed text
//                                     (UTF-8, or Latin-1 where the locale is not UTF-8)
// Read to their end and dropped: any other CSI or SS3 sequence, mouse reports,
// focus events, bracketed-paste markers, other terminal replies, OSC, DCS,
// APC, PM and SOS strings.
//
// A frame waits while the terminal is more than a frame behind: a followed
// line has not answered the request sent with the frame before the last, or
// the terminal device still holds more than the last frame's bytes (a serial
// line; a pseudo-terminal tells nothing there). Keys that come meanwhile are
// taken, and one frame then shows them all. Once the answers have told a
// followed line's speed (line_pace.h), a frame also waits until the line has
// nearly carried what went before it, and a long one goes out row by row in
// the same way: keys that come before its last row cut it short there, and
// the next frame, for them, goes on from what the terminal shows.
//
// When standard output is not a terminal no escape sequence is sent: at the
// end the screen's text rows down to the cursor's row are written as plain
// UTF-8 lines, and a fatal message also on standard error. The same rows
// are written on a terminal when the program ends before it ever waited for
// a key, so an early message reads like any other output.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "console/ascii.h"
#include "console/cell.h"
#include "console/console.h"
#include "console/end.h"
#include "console/write_all.h"
#include "terminal/keys.h"
#include "terminal/line_pace.h"
#include "terminal/present.h"
#include "terminal/raw_mode.h"
#include "terminal/terminal_kinds.h"
#include "terminal/window_title.h"

namespace {

// Signals that end the program: the terminal is given back, then the signal
// takes its usual course (its exit status, a core dump where it makes one).
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS,
                                  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP,   SIGSYS};
// Held off while a frame is written, so no sequence is ever cut in half; the
// first twelve end the program, and are let in while the terminal has no room
// for more, so one that stops reading cannot keep the program from ending.
constexpr int held_signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                                SIGALRM,   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                                SIGVTALRM, SIGPROF, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int held_ending_signals = 12;

constexpr int input_fd = 0;
constexpr int output_fd = 1;
constexpr int read_size = 128; // the decoder's queue holds what one read can give

// The question whether the terminal repeats a character goes out with the
// first frame, which never waits for it. An answer is awaited this long (the
// 100 ms the first frame once waited, and a second for a late one); an ESC
// that may begin it waits for the rest of it until then (keys.h).
constexpr int answer_window_ms = 1100;
// A first frame the terminal took longer than this to show (its request
// answered after it was sent) tells a slow or far line, whose frames are
// followed from then on.
constexpr int follow_after_ms = 20;
// A request after a frame that is not answered in this long: the terminal is
// taken to have stopped answering, and its frames are no longer followed.
constexpr int ping_give_up_ms = 5000;
// At the end, answers still on their way are waited for this long at most.
constexpr int end_answer_wait_ms = 1000;
// While the terminal device's queue is behind, it is looked at again this often.
constexpr int queue_look_ms = 10;
constexpr int ping_room = 8;

struct TerminalState {
    bool input_tty = false;
    bool output_tty = false;
    termios player_modes{}; // as the player had them, given back at the end
    termios raw_modes{};
    bool probed = false;       // the video probe asked about this terminal
    bool screen_taken = false; // the first frame has been sent
    bool too_small = false;    // showing the line that asks for a larger terminal
    bool finished = false;
    bool input_ended = false;
    TerminalStyle style;
    bool title_shown = false; // the caption is the window's title while the program runs
    std::array<char, 256> caption{};
    std::size_t caption_length = 0;
    bool repeat_asked = false;       // the question has gone out and is not answered yet
    bool answering = false;          // the terminal answered the question
    int repeat_question_column = 0;  // where the cursor stands after the question without REP
    std::int64_t asked_ms = 0;       // when the question went out
    std::uint64_t question_sent = 0; // the bytes sent up to it
    // Requests for the cursor's place sent after frames and not answered
    // yet: when each went out, oldest first, in a ring.
    std::array<std::int64_t, ping_room> pings{};
    std::array<std::uint64_t, ping_room> ping_sent{}; // the bytes sent up to each request
    int ping_first = 0;
    int pings_waiting = 0;
    bool measuring = false;     // the first frame's request decides whether to follow
    bool follow_line = false;   // every frame carries a request: the line is slow or far
    std::size_t last_frame = 0; // the bytes of the last frame sent
    LinePace pace;              // how far behind a followed line is
    ShownScreen shown;
    KeyDecoder keys;
    DisplayReport report;
    TerminalWords words;
    int old_columns = 0,
        old_rows = 0; // the size asked back at the end, when a larger one was asked for
};

TerminalState term;
char frame_bytes[frame_room];
// Where the frame being sent over a paced line may be cut.
FrameCuts frame_cuts;

// Read by the signal handlers.
volatile sig_atomic_t raw_in_force = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
// What the handlers send, made ahead by put_give_back whenever it changes;
// empty until the terminal has been sent anything to undo.
char handler_restore[128];
int handler_restore_length = 0;
// The terminal opened a second time, without blocking, for everything the
// frames send: a full terminal then makes the program wait in ppoll, where
// an ending signal gets in, rather than in write, where it cannot. A
// description of our own, so the shell's standard output keeps blocking.
int screen_fd = output_fd;
sigset_t waiting_mask; // the mask while waiting for input: resize and continue let through

// The cursor on a fresh line below the frame: the shell's prompt then starts
// there and never over the bottom border.
constexpr std::string_view below_frame = "\x1b[25;1H\r\n";

std::int64_t now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

std::int64_t now_ms() {
    return now_us() / 1000;
}

void send(std::string_view bytes) {
    if (bytes.empty()) return;
    sigset_t held, before;
    sigemptyset(&held);
    for (int s : held_signals)
        sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before);
    while (!bytes.empty()) {
        const ssize_t n = write(screen_fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            pace_sent(term.pace, static_cast<std::size_t>(n), now_us());
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // However long the terminal takes: a slow line still gets the frame
            // whole. Meanwhile the signals that end the program come through.
            sigset_t room_wait = before;
            for (const int signal_number : held_signals)
                sigaddset(&room_wait, signal_number);
            for (int i = 0; i < held_ending_signals; ++i)
                sigdelset(&room_wait, held_signals[i]);
            pollfd p{.fd = screen_fd, .events = POLLOUT, .revents = 0};
            if (ppoll(&p, 1, nullptr, &room_wait) < 0 && errno != EINTR) break;
            if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
        } else {
            break; // the terminal has gone away: the rest goes unsent
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The terminal for the frames, opened anew where that works.
void open_screen_fd() {
    const int fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {
    }, out{};
    if (fstat(fd, &opened) == 0 && fstat(output_fd, &out) == 0 && opened.st_rdev == out.st_rdev &&
        isatty(fd)) {
        screen_fd = fd;
    } else {
        close(fd);
    }
}

void enter_raw_mode() {
    if (!term.input_tty) return;
    if (tcsetattr(input_fd, TCSANOW, &term.raw_modes) == 0) raw_in_force = 1;
}

void leave_raw_mode() {
    if (raw_in_force) tcsetattr(input_fd, TCSANOW, &term.player_modes);
    raw_in_force = 0;
}

// Only what is safe in a handler: write and tcsetattr. The write does not
// wait: a terminal with no room gets its modes back all the same. A frame
// cut short by the signal ends in the middle of a sequence at worst, which
// the ESC that the restoring text begins with cuts off.
void restore_from_handler() {
    if (handler_restore_length > 0) {
        ssize_t ignored =
            write(screen_fd, handler_restore, static_cast<std::size_t>(handler_restore_length));
        (void)ignored;
    }
    if (raw_in_force) tcsetattr(input_fd, TCSANOW, &term.player_modes);
}

extern "C" void on_ending_signal(int signal_number) {
    // Installed with SA_RESETHAND: the raise is taken with the default action
    // as soon as the handler returns.
    restore_from_handler();
    raise(signal_number);
}

extern "C" void on_stop_signal(int) {
    const int saved_errno = errno;
    restore_from_handler();
    struct sigaction stop_default {};
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop_default, &ours);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr); // the process stops here
    sigaction(SIGTSTP, &ours, nullptr);
    continued = 1;
    errno = saved_errno;
}

extern "C" void on_resize(int) {
    resized = 1;
}
extern "C" void on_continue(int) {
    continued = 1;
}

void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

// A signal the program was started with ignored (nohup, a shell without job
// control) stays ignored; a crash cannot be ignored.
bool started_ignored(int signal_number) {
    struct sigaction now {};
    sigaction(signal_number, nullptr, &now);
    return now.sa_handler == SIG_IGN;
}

void install_handlers() {
    for (int s : ending_signals) {
        if (!started_ignored(s) || s == SIGSEGV || s == SIGBUS || s == SIGFPE || s == SIGILL) {
            install(s, on_ending_signal, SA_RESETHAND);
        }
    }
    if (!started_ignored(SIGTSTP)) install(SIGTSTP, on_stop_signal, SA_RESTART);
    install(SIGWINCH, on_resize, SA_RESTART);
    install(SIGCONT, on_continue, SA_RESTART);
    // Resize and continue are taken only while waiting for input, so a
    // repaint never starts in the middle of drawing.
    sigset_t later, before;
    sigemptyset(&later);
    sigaddset(&later, SIGWINCH);
    sigaddset(&later, SIGCONT);
    sigprocmask(SIG_BLOCK, &later, &before);
    waiting_mask = before;
    sigdelset(&waiting_mask, SIGWINCH);
    sigdelset(&waiting_mask, SIGCONT);
}

bool text_has(const char* text, std::string_view part) {
    return text && std::string_view(text).find(part) != std::string_view::npos;
}

bool locale_is_utf8() {
    // The first of these that is set decides, as for the C library.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return text_has(value, "UTF-8") || text_has(value, "utf8") ||
                   text_has(value, "utf-8") || text_has(value, "UTF8");
        }
    }
    return false;
}

// xterm's window-size request.
void put_size_request(FrameBuffer& out, int rows, int columns) {
    char request[32];
    std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", rows, columns);
    out.put(request);
}

// The modes the frames need, set with the first frame and again after a stop.
void put_begin(FrameBuffer& out) {
    out.put("\x1b[?7l");
    if (!term.style.kind.linux_console) out.put("\x1b[?1036h");
    if (term.style.glyphs == GlyphStyle::pc_font) out.put("\x1b(U");
    if (term.title_shown) {
        put_title(out, {term.caption.data(), term.caption_length},
                  term.style.glyphs == GlyphStyle::utf8);
    }
}

// The bytes that give the terminal back, the one list every way out sends:
// once the screen was taken, the colours and modes of the player (and the
// title, where it was set) and a scroll region a frame cut short may have
// left; the size asked back where a larger one was asked for; then the
// cursor on a fresh line below the frame.
void put_give_back(FrameBuffer& out, bool frame_may_be_cut) {
    if (!term.output_tty) return;
    if (term.screen_taken) {
        out.put("\x1b[m\x1b[?7h");
        if (!term.style.kind.linux_console) out.put("\x1b[?1036l");
        if (term.style.glyphs == GlyphStyle::pc_font) out.put("\x1b(B");
        out.put("\x1b[?25h");
        if (term.title_shown) put_title_back(out);
        if (frame_may_be_cut && term.style.kind.scroll_region) out.put("\x1b[r");
    }
    if (term.old_rows != 0) put_size_request(out, term.old_rows, term.old_columns);
    if (term.screen_taken) out.put(below_frame);
}

// What a signal handler sends, made again each time the list changes, with
// signals held; `active` false once the terminal has been given back.
void make_handler_restore(bool active = true) {
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    FrameBuffer handler{.room = handler_restore};
    if (active) put_give_back(handler, true);
    handler_restore_length = static_cast<int>(handler.length);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void choose_style() {
    const bool utf8 = locale_is_utf8();
    // Whether it repeats a character is not taken from the name: the first
    // frame asks (take_screen).
    term.style.kind = terminal_kind(std::getenv("TERM"));
    const char* colour_term = std::getenv("COLORTERM");
    if (colour_term && (std::string_view(colour_term) == "truecolor" ||
                        std::string_view(colour_term) == "24bit")) {
        term.style.colours = ColourStyle::truecolour;
    } else if (term.style.kind.linux_console) {
        term.style.colours = ColourStyle::bold;
    }
    term.style.glyphs = utf8                            ? GlyphStyle::utf8
                        : term.style.kind.linux_console ? GlyphStyle::pc_font
                                                        : GlyphStyle::ascii;
    keys_reset(term.keys, utf8 ? KeyText::utf8 : KeyText::latin1);
}

void set_up_raw_modes() {
    if (!term.input_tty || tcgetattr(input_fd, &term.player_modes) != 0) {
        term.input_tty = false;
        return;
    }
    term.raw_modes = term.player_modes;
    make_raw_modes(term.raw_modes);
}

bool same_terminal() {
    struct stat in {
    }, out{};
    return fstat(input_fd, &in) == 0 && fstat(output_fd, &out) == 0 && in.st_rdev == out.st_rdev;
}

// The terminal's size; 0 x 0 when it does not say.
void measure(int& columns, int& rows) {
    winsize size{};
    columns = rows = 0;
    const int fd = term.output_tty ? output_fd : input_fd;
    if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
}

FrameBuffer frame_buffer() {
    return FrameBuffer{.room = std::span<char>(frame_bytes, frame_room)};
}

void add_image(FrameBuffer& out, FrameCuts* cuts = nullptr) {
    const ConsoleWindow w = console_window();
    const int column = w.left + console_cursor_column() - 1;
    const int row = w.top + console_cursor_row() - 1;
    present_frame(term.shown, console_image(), column, row, term.style, out, cuts);
}

// The terminal's size to draw on. Where the player chose to run on a
// terminal of any size, what fits is drawn; a size it cannot tell is taken
// as 80 x 25.
void screen_size(int& columns, int& rows) {
    measure(columns, rows);
    if (columns == 0 || rows == 0) {
        columns = screen_columns;
        rows = screen_rows;
    }
}

// The screen cleared for a repaint, or the line that asks for a larger
// terminal instead.
void add_clear(FrameBuffer& out, int columns, int rows) {
    present_clear(term.shown, columns, rows, out);
    term.too_small = term.probed && (columns < screen_columns || rows < least_terminal_rows);
    if (term.too_small) {
        char line[120];
        const int length =
            std::snprintf(line, sizeof line, "%s %d x %d.",
                          term.words.too_small ? term.words.too_small : "", columns, rows);
        const int shown = std::clamp(length, 0, std::min<int>(columns - 1, sizeof line - 1));
        out.put({line, static_cast<std::size_t>(std::max(0, shown))});
        term.shown.cursor_row = 0; // the record of the screen no longer holds
    }
}

// The whole screen again, or the line that asks for a larger terminal.
void add_repaint(FrameBuffer& out) {
    int columns = 0, rows = 0;
    screen_size(columns, rows);
    add_clear(out, columns, rows);
    if (!term.too_small) add_image(out);
}

// Adds to a frame a request for the cursor's place, whose answer tells when
// the terminal has shown the frame; `from`: where in `out` what is still to
// be sent of it starts. Only with the cursor below the first row: a report
// of row 1 is the same bytes as F3 with modifiers.
void put_ping(FrameBuffer& out, std::size_t from) {
    constexpr std::string_view request = "\x1b[6n";
    if (term.shown.cursor_row < 2 || term.pings_waiting >= ping_room ||
        out.room.size() - out.length < request.size())
        return;
    out.put(request);
    const auto at = static_cast<std::size_t>((term.ping_first + term.pings_waiting) % ping_room);
    term.pings[at] = now_ms();
    term.ping_sent[at] = term.pace.sent + (out.length - from);
    ++term.pings_waiting;
}

// No request is waited for any more, and the line's speed is to be told
// again.
void forget_answers() {
    term.pings_waiting = 0;
    term.pace = {.sent = term.pace.sent};
}

// Sends a frame; with `ping` (or on a followed line) a request after it.
void send_frame(FrameBuffer& out, bool ping = false) {
    if (out.length == 0) return;
    if (ping || term.follow_line) put_ping(out, 0);
    term.last_frame = out.length;
    send(out.text());
}

bool await_line_room();

// A long frame over a line whose speed is known goes out row by row, each
// row when the line has nearly carried what went before it (the first at
// once: the frame was made because the line had room). Keys that come
// meanwhile cut it short after the last row sent, so that the frame for
// them follows at once rather than behind rows they have made stale; the
// terminal is noted as showing what was sent, and the frame ends with its
// request all the same.
void send_paced(FrameBuffer& out) {
    std::size_t sent = 0;
    for (int k = 0; k <= frame_cuts.count; ++k) {
        if (k > 0 && !await_line_room()) {
            present_cut(term.shown, frame_cuts, k - 1);
            char request[8];
            FrameBuffer ping{.room = request};
            put_ping(ping, 0);
            send(ping.text());
            term.last_frame = sent + ping.length;
            return;
        }
        if (k == frame_cuts.count) put_ping(out, sent);
        const std::size_t end =
            k < frame_cuts.count ? frame_cuts.at[static_cast<std::size_t>(k)].length : out.length;
        send({out.room.data() + sent, end - sent});
        sent = end;
    }
    term.last_frame = out.length;
}

// The first frame, with the question whether the terminal repeats a
// character (terminal_kinds.h): the UTF-8 form tells a terminal that repeats
// only one-byte characters (tmux) apart. It asks on row 2 because a report of
// row 1 is the same bytes as F3 with modifiers. The frame goes out with the
// question and does not wait for the answer: it is made without REP, and
// the frames after the answer use REP where it says so.
void take_screen() {
    int columns = 0, rows = 0;
    screen_size(columns, rows);
    // The frame's bottom line out of sight: its name goes to the window's title.
    term.title_shown = term.style.kind.title_stack && term.caption_length > 0 && rows < screen_rows;
    FrameBuffer out = frame_buffer();
    put_begin(out);
    add_clear(out, columns, rows);
    term.screen_taken = true;
    make_handler_restore(); // from now on a signal gives the modes back too
    const bool ask = !term.too_small && term.style.kind.may_repeat && term.style.bare_line_feed &&
                     term.shown.rows >= 2;
    if (ask) {
        const bool utf8 = term.style.glyphs == GlyphStyle::utf8;
        const RepeatQuestion& question = utf8 ? repeat_question_utf8 : repeat_question_ascii;
        out.put(question.text);
        term.question_sent = term.pace.sent + out.length;
        term.repeat_question_column = question.column_without_repeat;
        term.shown.cursor_row = 2;
        term.shown.cursor_column = 0; // as the answer will tell
        term.repeat_asked = true;
        term.asked_ms = now_ms();
        keys_await_report(term.keys, term.asked_ms + answer_window_ms);
    }
    if (!term.too_small) add_image(out);
    term.measuring = ask;
    send_frame(out, ask);
}

void show_frame() {
    if (!term.output_tty) return;
    if (!term.screen_taken) {
        take_screen();
        return;
    }
    if (term.too_small) return;
    FrameBuffer out = frame_buffer();
    if (!term.follow_line || term.pace.bytes_per_us <= 0) {
        add_image(out);
        send_frame(out);
        return;
    }
    add_image(out, &frame_cuts);
    if (frame_cuts.count == 0) {
        send_frame(out);
        return;
    }
    send_paced(out);
}

void take_signals() {
    if (continued) {
        continued = 0;
        resized = 0;
        enter_raw_mode();
        // Answers sent while the program was stopped went to whoever read
        // the terminal then.
        forget_answers();
        if (term.screen_taken) {
            FrameBuffer out = frame_buffer();
            put_begin(out);
            add_repaint(out);
            send(out.text());
        }
    }
    if (resized) {
        resized = 0;
        if (term.screen_taken) {
            FrameBuffer out = frame_buffer();
            add_repaint(out);
            send(out.text());
        }
    }
}

// The terminal's cursor reports, whenever they come: the first report of
// row 2 after the question answers it; each report after that answers the
// oldest request sent after a frame. The first frame's tells whether the
// line is to be followed.
void take_reports() {
    int count = term.keys.reports;
    if (count == 0) return;
    const int row = term.keys.report_row, column = term.keys.report_column;
    term.keys.reports = 0;
    const std::int64_t now = now_ms();
    if (term.repeat_asked) {
        --count;
        if (row == 2) {
            const int repeats = column - term.repeat_question_column;
            term.style.repeat = repeats >= 1;
            term.style.repeat_utf8 = repeats >= 2;
            term.repeat_asked = false;
            term.answering = true;
            keys_await_report(term.keys, -1);
            // The rest of the first frame was waiting behind the question,
            // so the answer after the frame tells the line's speed.
            pace_answered(term.pace, term.question_sent, now_us());
        }
    }
    for (; count > 0 && term.pings_waiting > 0; --count) {
        if (term.measuring) {
            term.follow_line =
                now - term.pings[static_cast<std::size_t>(term.ping_first)] > follow_after_ms;
            term.measuring = false;
        }
        pace_answered(term.pace, term.ping_sent[static_cast<std::size_t>(term.ping_first)],
                      now_us());
        term.ping_first = (term.ping_first + 1) % ping_room;
        --term.pings_waiting;
    }
}

// Reads what is there into the decoder, or waits for it up to the
// decoder's deadline when `wait` is set, and not past `until_ms` when that
// is given. Resize and continue signals get in only here.
void read_input(bool wait, std::int64_t until_ms = -1) {
    pollfd p{.fd = input_fd, .events = POLLIN, .revents = 0};
    std::int64_t deadline = keys_deadline(term.keys);
    if (until_ms >= 0 && (deadline < 0 || until_ms < deadline)) deadline = until_ms;
    timespec limit{};
    timespec* timeout = nullptr;
    if (!wait) {
        timeout = &limit;
    } else if (deadline >= 0) {
        const std::int64_t left = std::max<std::int64_t>(0, deadline - now_ms());
        limit.tv_sec = static_cast<time_t>(left / 1000);
        limit.tv_nsec = static_cast<long>(left % 1000) * 1000000;
        timeout = &limit;
    }
    const int ready = ppoll(&p, 1, timeout, wait ? &waiting_mask : nullptr);
    if (ready < 0) {
        if (errno != EINTR && errno != EAGAIN) term.input_ended = true;
        return;
    }
    if (ready == 0) {
        keys_tick(term.keys, now_ms());
        return;
    }
    std::uint8_t bytes[read_size];
    const ssize_t got = read(input_fd, bytes, sizeof bytes);
    if (got > 0) {
        keys_feed(term.keys, {bytes, static_cast<std::size_t>(got)}, now_ms());
        take_reports();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of file, or EIO once the terminal has hung up.
        term.input_ended = true;
    }
    if (term.input_ended) keys_end(term.keys);
}

// When a paced line will hold no more than `room` bytes (line_pace.h), on
// the milliseconds' clock; -1 when it does now.
std::int64_t line_room_due_ms(std::int64_t room) {
    if (pace_queued(term.pace, now_us()) <= room) return -1;
    return (pace_room_at(term.pace, room) + 999) / 1000;
}

// Whether the terminal is more than a frame behind, so the next frame
// waits: on a followed line the frame before the last is not shown yet (its
// request not answered) or, where its speed is known, more than a few bytes
// are still on it (any, after a frame cut short); or the terminal device
// still holds more than the last frame's bytes. `until`: when to look again.
bool line_is_behind(std::int64_t& until) {
    const std::int64_t now = now_ms();
    if (term.follow_line && term.pings_waiting >= 2) {
        const std::int64_t give_up =
            term.pings[static_cast<std::size_t>(term.ping_first)] + ping_give_up_ms;
        if (now < give_up) {
            until = give_up;
            return true;
        }
        // The terminal has stopped answering: frames go out as they come.
        term.follow_line = false;
        forget_answers();
    }
    if (term.follow_line && term.pace.bytes_per_us > 0) {
        // After a frame cut short (its cursor still hidden), keys come faster
        // than the line carries frames: the next one waits for the line to be
        // empty, so that when they stop little more than a row is on its way
        // before the last frame.
        const std::int64_t room = term.shown.cursor_hidden ? 0 : pace_room(term.pace);
        if (const std::int64_t due = line_room_due_ms(room); due >= 0) {
            until = due;
            return true;
        }
    }
    int queued = 0;
    if (ioctl(screen_fd, TIOCOUTQ, &queued) == 0 && queued > 0 &&
        static_cast<std::size_t>(queued) > term.last_frame) {
        until = now + queue_look_ms;
        return true;
    }
    return false;
}

// Keys have come, the input has ended or a signal asks for a repaint:
// what a frame on its way is cut short for, and taken before waiting again.
bool input_to_take() {
    return keys_ready(term.keys) || term.input_ended || resized || continued;
}

// Waits, taking what the terminal sends meanwhile, until a paced line has
// nearly carried what was sent: false, at once, when there is input to take.
bool await_line_room() {
    for (;;) {
        if (input_to_take()) return false;
        const std::int64_t until = line_room_due_ms(pace_room(term.pace));
        if (until < 0) return true;
        read_input(true, until);
    }
}

// When answers the terminal still owes may come until: the question's, or
// those of the requests after frames; -1 when none is owed.
std::int64_t answers_due_until() {
    std::int64_t until = -1;
    if (term.repeat_asked) until = term.asked_ms + answer_window_ms;
    if (term.answering && term.pings_waiting > 0) {
        until = std::max(until,
                         term.pings[static_cast<std::size_t>(term.ping_first)] + ping_give_up_ms);
    }
    return until;
}

// Answers still on their way when the program ends would reach the shell as
// typed text once raw mode is off: they are waited for a while, and keys
// that come with them are dropped.
void await_answers() {
    if (!term.input_tty || term.input_ended || !raw_in_force) return;
    const std::int64_t latest = now_ms() + end_answer_wait_ms;
    for (;;) {
        const std::int64_t until = std::min(answers_due_until(), latest);
        if (until < 0 || now_ms() >= until || term.input_ended) return;
        read_input(true, until);
        while (keys_next(term.keys) >= 0) {
        }
    }
}

// Gives the terminal back, after the last frame that `out` may hold. Every
// way out comes here but a signal, whose handler sends what the same list
// made ahead (make_handler_restore).
void give_terminal_back(FrameBuffer& out) {
    if (answers_due_until() > now_ms() && !term.input_ended) {
        send(out.text()); // the last screen is not kept waiting for them
        out.length = 0;
        await_answers();
    }
    put_give_back(out, false);
    send(out.text());
    make_handler_restore(false);
    leave_raw_mode();
}

[[noreturn]] void end_of_input() {
    term.finished = true;
    FrameBuffer out = frame_buffer();
    give_terminal_back(out);
    if (term.words.input_ended) {
        write_all(2, term.words.input_ended);
        write_all(2, "\n");
    }
    std::exit(1);
}

int terminal_read_key() {
    for (;;) {
        if (keys_ready(term.keys)) {
            // Keys typed while the screen cannot be seen would act blind.
            if (!term.too_small) return keys_next(term.keys);
            while (keys_next(term.keys) >= 0) {
            }
        }
        if (term.input_ended) end_of_input();
        take_signals();
        // A line that is behind holds the frame back; the keys that come
        // meanwhile are given to the screen, and one frame shows them all.
        std::int64_t look_again = -1;
        if (term.screen_taken && !term.too_small && line_is_behind(look_again)) {
            read_input(true, look_again);
            continue;
        }
        show_frame();
        // What cut the frame short is taken at once.
        if (!input_to_take()) read_input(true);
    }
}

bool terminal_key_waiting() {
    if (!keys_ready(term.keys) && !term.input_ended) read_input(false);
    if (!keys_ready(term.keys)) keys_tick(term.keys, now_ms());
    return keys_ready(term.keys) && !term.too_small;
}

void terminal_bell() {
    if (term.output_tty) send("\a");
}

// Where the terminal is smaller than 80 x 25 at start, it is asked to grow
// (xterm's window-size request, which VTE terminals and kitty honour, and
// xterm itself only where its allowWindowOps is set) and given up to this
// long to do it; the old size is asked back at the end.
constexpr int grow_wait_ms = 300;

void ask_to_grow(int& columns, int& rows) {
    term.old_columns = columns;
    term.old_rows = rows;
    FrameBuffer request = frame_buffer();
    put_size_request(request, std::max(rows, screen_rows), std::max(columns, screen_columns));
    send(request.text());
    make_handler_restore(); // from now on a signal asks for the old size back too
    const std::int64_t until = now_ms() + grow_wait_ms;
    while (columns < screen_columns || rows < screen_rows) {
        if (now_ms() >= until) return;
        const timespec pause{.tv_sec = 0, .tv_nsec = 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        measure(columns, rows);
    }
}

bool report(DisplayProblem problem, int columns = 0, int rows = 0) {
    term.report = {.problem = problem, .columns = columns, .rows = rows};
    return problem == DisplayProblem::none;
}

bool terminal_display_usable() {
    term.probed = true;
    if (!isatty(input_fd)) return report(DisplayProblem::input_not_terminal);
    if (!isatty(output_fd)) return report(DisplayProblem::output_not_terminal);
    const char* type = std::getenv("TERM");
    if (!type || !*type) return report(DisplayProblem::no_term_type);
    if (std::string_view(type) == "dumb") return report(DisplayProblem::dumb_terminal);
    int columns = 0, rows = 0;
    measure(columns, rows);
    if (columns == 0 || rows == 0) return report(DisplayProblem::no_size);
    if ((columns < screen_columns || rows < screen_rows) && term.old_rows == 0)
        ask_to_grow(columns, rows);
    // 80 x 24 that did not grow: every screen shows all but the bottom line.
    if (columns < screen_columns || rows < least_terminal_rows)
        return report(DisplayProblem::too_small, columns, rows);
    return report(DisplayProblem::none, columns, rows);
}

// The screen's text rows, from the top down to the cursor's row (that row
// only when something stands on it), trailing blanks cut, one line each.
void write_plain_rows(GlyphStyle glyphs) {
    const auto image = console_image();
    const int cursor_row =
        std::clamp(console_window().top + console_cursor_row() - 1, 1, screen_rows);
    auto row_end = [&image](int row) {
        int end = screen_columns;
        while (end > 0 && cell_at(image, end, row).blank())
            --end;
        return end;
    };
    const int last = row_end(cursor_row) > 0 ? cursor_row : cursor_row - 1;
    char line[screen_columns * 3 + 1];
    for (int row = 1; row <= last; ++row) {
        std::size_t length = 0;
        const int end = row_end(row);
        for (int column = 1; column <= end; ++column) {
            const std::string_view g = present_glyph(image[cell_offset(column, row)], glyphs);
            std::memcpy(line + length, g.data(), g.size());
            length += g.size();
        }
        line[length++] = '\n';
        write_all(output_fd, {line, length});
    }
}

// Control bytes of a text for the player's own terminal shown as '?', so a
// file name in a message cannot drive it.
void write_readable(int fd, std::string_view text) {
    char line[512];
    std::size_t length = 0;
    for (const char ch : text) {
        if (length == sizeof line) break;
        line[length++] = ascii_readable(ch);
    }
    write_all(fd, {line, length});
}

// Whether standard error is the same file as standard output, where a line
// written to both would stand there twice.
bool error_is_output() {
    struct stat out {
    }, error{};
    return fstat(output_fd, &out) == 0 && fstat(2, &error) == 0 && out.st_dev == error.st_dev &&
           out.st_ino == error.st_ino;
}

// A line of the run's last words, where the player looks: below the screen
// on standard error once the screen was drawn; before that with the
// screen's rows on standard output, and on standard error too where
// standard output is not the terminal (a file, a pipe), so the shell's
// user sees it.
void tell(std::string_view line, bool with_rows) {
    const bool to_error = term.screen_taken || (!term.output_tty && !error_is_output());
    if (!term.screen_taken && !with_rows) {
        write_readable(output_fd, line);
        write_all(output_fd, "\n");
    }
    if (to_error && !line.empty()) {
        write_readable(2, line);
        write_all(2, "\n");
    }
}

void terminal_finish(std::string_view farewell) {
    if (term.finished) return;
    term.finished = true;
    // The last screen stays; the shell goes on on a fresh line below it,
    // where a last word (a fatal message) is told again in plain text.
    FrameBuffer out = frame_buffer();
    if (term.screen_taken && !term.too_small) add_image(out);
    give_terminal_back(out);
    if (!term.screen_taken)
        write_plain_rows(term.output_tty ? term.style.glyphs : GlyphStyle::utf8);
    if (!farewell.empty()) tell(farewell, true);
}

void terminal_set_caption(std::string_view caption) {
    term.caption_length = std::min(caption.size(), term.caption.size());
    std::copy_n(caption.begin(), term.caption_length, term.caption.begin());
}

constexpr ConsoleEnd terminal_end{
    .read_key = terminal_read_key,
    .key_waiting = terminal_key_waiting,
    .bell = terminal_bell,
    .display_usable = terminal_display_usable,
    .set_caption = terminal_set_caption,
    .finish = terminal_finish,
};

} // namespace

void terminal_start(const TerminalWords& words) {
    term.words = words;
    term.input_tty = isatty(input_fd) != 0;
    term.output_tty = isatty(output_fd) != 0;
    choose_style();
    set_up_raw_modes();
    term.style.bare_line_feed = term.input_tty && term.output_tty && same_terminal();
    if (term.output_tty) open_screen_fd();
    install_handlers();
    enter_raw_mode();
    console_attach_end(&terminal_end);
    // A way out that passes neither finish nor a signal still gives the terminal back.
    std::atexit([] { terminal_finish({}); });
}

DisplayReport terminal_display_report() {
    return term.report;
}

void terminal_tell(std::string_view line) {
    tell(line, false);
}
