// The terminal end: raw mode like the PC keyboard, the screen sent as one
// write of changed cells when the program waits for a key, the decoder fed
// from standard input, and the terminal given back on every way out. What
// is sent is built by present.cpp; how keys are read, by keys.cpp; what a
// kind of terminal can do, by terminal_kinds.cpp.
//
// Sent to the terminal (only when standard output is a terminal):
//   CSI ? 7 l / CSI ? 7 h        autowrap off while running, on at the end
//   CSI ? 1036 h / CSI ? 1036 l  Alt sends ESC (xterm-like terminals; not the Linux console)
//   ESC ( U / ESC ( B            Linux console without UTF-8: glyphs straight from its font
//   CSI m, CSI H, CSI 2 J        colours reset, home, clear: the first frame and every repaint
//   LF (or CSI 2 H), SP, CSI b, CSI 6 n
//                                once, after the first clear, on the cleared second row:
//                                does the terminal repeat a character? Its cursor report
//                                says (column 3: yes); unless TERM says it cannot
//   CSI ? 25 l / CSI ? 25 h      cursor hidden while a long frame is written (over 160 bytes),
//                                unless it is one run of characters that leaves the cursor
//                                where it ends
//   CSI r;c H, CSI ;c H, CSI r H, CSI n A/B/C/D, CSI n G, CSI n d, CR, LF, BS, ESC D, ESC M,
//   ESC E                        cursor moves, the cheapest for each step
//   CSI n b                      the character just written n times more (REP), only where
//                                the terminal's answer showed it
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
//   CSI r;c R, r from 2               the cursor position report, the answer to the question
//   ESC and a character, one read     Alt with that key
//   ESC alone for 50 ms               ESC
//   CR, DEL or BS, TAB, other bytes   Enter, Backspace, Tab, Ctrl+letters, typed text
//                                     (UTF-8, or Latin-1 where the locale is not UTF-8)
// Read to their end and dropped: any other CSI or SS3 sequence, mouse reports,
// focus events, bracketed-paste markers, other terminal replies, OSC, DCS,
// APC, PM and SOS strings.
//
// When standard output is not a terminal no escape sequence is sent: at the
// end the screen's text rows down to the cursor's row are written as plain
// UTF-8 lines. The same happens on a terminal when the program ends before it
// ever waited for a key, so an early message reads like any other output.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "console/console.h"
#include "console/end.h"
#include "console/write_all.h"
#include "terminal/keys.h"
#include "terminal/present.h"
#include "terminal/raw_mode.h"
#include "terminal/terminal_kinds.h"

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
    TerminalKind kind;
    bool repeat_asked = false;      // the question has gone out; the answer may come later
    int repeat_question_column = 0; // where the cursor stands after the question without REP
    ShownScreen shown;
    KeyDecoder keys;
    char begin_text[48] = {};   // modes set with the first frame
    char restore_text[64] = {}; // modes given back at the end
    DisplayReport report;
    TerminalWords words;
    int old_columns = 0,
        old_rows = 0; // the size asked back at the end, when a larger one was asked for
};

TerminalState term;
char frame_bytes[frame_room];

// Read by the signal handlers.
volatile sig_atomic_t raw_in_force = 0;
volatile sig_atomic_t screen_in_use = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
// What the handlers send; set once at start.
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

std::int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void send(std::string_view bytes) {
    if (bytes.empty()) return;
    sigset_t held, before;
    sigemptyset(&held);
    for (int s : held_signals)
        sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before);
    sigset_t room_wait;
    sigprocmask(SIG_BLOCK, nullptr, &room_wait);
    for (int i = 0; i < held_ending_signals; ++i)
        sigdelset(&room_wait, held_signals[i]);
    while (!bytes.empty()) {
        const ssize_t n = write(screen_fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // However long the terminal takes: a slow line still gets the frame whole.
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
    if (screen_in_use) {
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

bool term_is_linux_console() {
    const char* t = std::getenv("TERM");
    return t && std::string_view(t).starts_with("linux");
}

// xterm's window-size request.
void put_size_request(FrameBuffer& out, int rows, int columns) {
    char request[32];
    std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", rows, columns);
    out.put(request);
}

// The terminal's size asked back, when a larger one was asked for at start.
void put_old_size(FrameBuffer& out) {
    if (term.old_rows != 0) put_size_request(out, term.old_rows, term.old_columns);
}

// What a signal handler sends: the modes given back, the size asked back,
// and the shell's next line below the frame, as at a normal end. Signals are
// held while it changes.
void make_handler_restore() {
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    FrameBuffer handler{.room = handler_restore};
    handler.put(term.restore_text);
    // A frame cut short may have left a scroll region set.
    if (term.style.scroll_region) handler.put("\x1b[r");
    put_old_size(handler);
    handler.put(below_frame);
    handler_restore_length = static_cast<int>(handler.length);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void choose_style() {
    const bool utf8 = locale_is_utf8();
    const bool linux_console = term_is_linux_console();
    const char* colour_term = std::getenv("COLORTERM");
    if (colour_term && (std::string_view(colour_term) == "truecolor" ||
                        std::string_view(colour_term) == "24bit")) {
        term.style.colours = ColourStyle::truecolour;
    } else if (linux_console) {
        term.style.colours = ColourStyle::bold;
    }
    term.style.glyphs = utf8            ? GlyphStyle::utf8
                        : linux_console ? GlyphStyle::pc_font
                                        : GlyphStyle::ascii;
    keys_reset(term.keys, utf8 ? KeyText::utf8 : KeyText::latin1);
    // Whether it repeats a character is not taken from the name: the first
    // frame asks (ask_about_repeat).
    term.kind = terminal_kind(std::getenv("TERM"));
    apply_kind(term.style, term.kind);

    FrameBuffer begin{.room = term.begin_text};
    FrameBuffer restore{.room = term.restore_text};
    begin.put("\x1b[?7l");
    restore.put("\x1b[m\x1b[?7h");
    if (!linux_console) {
        begin.put("\x1b[?1036h");
        restore.put("\x1b[?1036l");
    }
    if (term.style.glyphs == GlyphStyle::pc_font) {
        begin.put("\x1b(U");
        restore.put("\x1b(B");
    }
    restore.put("\x1b[?25h");
    make_handler_restore();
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

void add_image(FrameBuffer& out) {
    const ConsoleWindow w = console_window();
    const int column = w.left + console_cursor_column() - 1;
    const int row = w.top + console_cursor_row() - 1;
    present_frame(term.shown, console_image(), column, row, term.style, out);
}

// The screen cleared for a repaint, or the line that asks for a larger
// terminal instead.
void add_clear(FrameBuffer& out) {
    int columns = 0, rows = 0;
    measure(columns, rows);
    // Where the player chose to run on a terminal of any size, what fits is
    // drawn; a size it cannot tell is taken as 80 x 25.
    if (columns == 0 || rows == 0) {
        columns = screen_columns;
        rows = screen_rows;
    }
    present_clear(term.shown, columns, rows, out);
    term.too_small = term.probed && (columns < screen_columns || rows < screen_rows);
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
    add_clear(out);
    if (!term.too_small) add_image(out);
}

void read_input(bool wait, std::int64_t until_ms = -1);

// How long the first frame waits for the answer to the question; an answer
// that comes later is used from then on.
constexpr int answer_wait_ms = 100;

// The first frame, with the question whether the terminal repeats a
// character (terminal_kinds.h): the UTF-8 form tells a terminal that repeats
// only one-byte characters (tmux) apart. It asks on row 2 because a report of
// row 1 is the same bytes as F3 with modifiers. While the answer travels, the
// frame is made as it will be with REP; made again without if the answer says
// otherwise or does not come in time.
void take_screen() {
    FrameBuffer out = frame_buffer();
    out.put(term.begin_text);
    add_clear(out);
    screen_in_use = 1;
    term.screen_taken = true;
    const bool ask = !term.too_small && term.kind.may_repeat && term.style.bare_line_feed &&
                     term.shown.rows >= 2;
    if (!ask) {
        if (!term.too_small) add_image(out);
        send(out.text());
        return;
    }
    const bool utf8 = term.style.glyphs == GlyphStyle::utf8;
    const RepeatQuestion& question = utf8 ? repeat_question_utf8 : repeat_question_ascii;
    out.put(question.text);
    term.repeat_question_column = question.column_without_repeat;
    term.shown.cursor_row = 2;
    term.shown.cursor_column = 0; // as the answer will tell
    term.repeat_asked = true;
    send(out.text());

    const ShownScreen cleared = term.shown;
    term.style.repeat = true;
    term.style.repeat_utf8 = true;
    FrameBuffer frame = frame_buffer();
    add_image(frame);
    term.style.repeat = false;
    term.style.repeat_utf8 = false;
    const std::int64_t until = now_ms() + answer_wait_ms;
    while (term.repeat_asked && !term.input_ended && now_ms() < until)
        read_input(true, until);
    if (!term.style.repeat || (utf8 && !term.style.repeat_utf8)) {
        term.shown = cleared;
        frame = frame_buffer();
        add_image(frame);
    }
    send(frame.text());
}

void show_frame() {
    if (!term.output_tty) return;
    if (!term.screen_taken) {
        take_screen();
        return;
    }
    if (term.too_small) return;
    FrameBuffer out = frame_buffer();
    add_image(out);
    send(out.text());
}

void take_signals() {
    if (continued) {
        continued = 0;
        resized = 0;
        enter_raw_mode();
        if (term.screen_taken) {
            FrameBuffer out = frame_buffer();
            out.put(term.begin_text);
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

// The answer to the question of take_screen, whenever it comes: the
// first report of row 2 after it.
void take_answer() {
    if (term.keys.report_row == 0) return;
    if (term.repeat_asked && term.keys.report_row == 2) {
        const int repeats = term.keys.report_column - term.repeat_question_column;
        term.style.repeat = repeats >= 1;
        term.style.repeat_utf8 = repeats >= 2;
        term.repeat_asked = false;
    }
    term.keys.report_row = 0;
}

// Reads what is there into the decoder, or waits for it up to the
// decoder's deadline when `wait` is set, and not past `until_ms` when that
// is given.
void read_input(bool wait, std::int64_t until_ms) {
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
        take_answer();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of file, or EIO once the terminal has hung up.
        term.input_ended = true;
    }
    if (term.input_ended) keys_end(term.keys);
}

[[noreturn]] void end_of_input() {
    term.finished = true;
    if (term.screen_taken) {
        FrameBuffer out = frame_buffer();
        out.put(term.restore_text);
        put_old_size(out);
        out.put(below_frame);
        send(out.text());
    }
    leave_raw_mode();
    screen_in_use = 0;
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
        show_frame();
        read_input(true);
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
// (xterm's window-size request, which VTE terminals and kitty honour too)
// and given up to this long to do it; the old size is asked back at the end.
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
    if (columns < screen_columns || rows < screen_rows)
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
        while (end > 0) {
            const std::uint8_t ch = image[cell_offset(end, row)];
            if (ch != ' ' && ch != 0 && ch != 255) break;
            --end;
        }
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
        const auto byte = static_cast<unsigned char>(ch);
        line[length++] = byte < 32 || byte == 127 ? '?' : ch;
    }
    write_all(fd, {line, length});
}

void terminal_finish(std::string_view farewell) {
    if (term.finished) return;
    term.finished = true;
    if (term.screen_taken) {
        // The last screen stays; the shell goes on on a fresh line below it,
        // where a last word (a fatal message) is told again in plain text.
        FrameBuffer out = frame_buffer();
        if (!term.too_small) add_image(out);
        out.put(term.restore_text);
        put_old_size(out);
        out.put(below_frame);
        send(out.text());
        screen_in_use = 0;
        leave_raw_mode();
        if (!farewell.empty()) {
            write_readable(2, farewell);
            write_all(2, "\n");
        }
        return;
    }
    leave_raw_mode();
    if (term.old_rows != 0) {
        FrameBuffer out = frame_buffer();
        put_old_size(out);
        send(out.text());
    }
    write_plain_rows(term.output_tty ? term.style.glyphs : GlyphStyle::utf8);
}

constexpr ConsoleEnd terminal_end{
    .read_key = terminal_read_key,
    .key_waiting = terminal_key_waiting,
    .bell = terminal_bell,
    .display_usable = terminal_display_usable,
    .finish = terminal_finish,
    .set_caption = nullptr,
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
