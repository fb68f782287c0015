/*
 * Runs a program on a pseudo-terminal and feeds its output to a libvterm screen, which the tests
 * then read as a person would. Bytes move in both directions only in pump(): it sends what is
 * queued in to_child_, appends what it reads to output_ and the emulator, and notes the program's
 * end in eof_ and status_. Sending and waiting are loops around pump() with a deadline, while the
 * const readers look at the screen as the last pump() left it. Rows and columns count from 1 here
 * and from 0 in libvterm.
 */
#include "tests/e2e/pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/text/cp866.hpp"
#include "tests/e2e/xterm_keys.hpp"

namespace e2e {

const char* loandex_binary() {
    return LOANDEX_BINARY;
}

namespace {

using Clock = std::chrono::steady_clock;

// ANSI colour order (black red green yellow blue magenta cyan white) to the PC's.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bit 3 of the index marks a bright colour and is carried over as it is: bright yellow, 11, has
// low bits 3, which map to 6, and gives 14. An index above 15 has no PC equivalent and gives -1,
// which attr() treats like a default colour.
int pc_colour(const VTermColor& c, int fallback) {
    if (!VTERM_COLOR_IS_INDEXED(&c)) return fallback;
    int idx = c.indexed.idx;
    if (idx > 15) return -1;
    return kAnsiToPc[idx & 7] | (idx & 8);
}

// Never negative, because poll() takes a negative timeout as "wait for ever".
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The environment is built from nothing, so the program sees only the listed variables of the
// test's own environment and its run does not depend on the rest. Entries of o.env come last and
// win over TERM, LANG and the inherited ones.
std::vector<std::string> child_environment(const Options& o) {
    std::vector<std::string> env;
    for (const char* name :
         {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LOANDEX_TEST_TMP"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.push_back("TERM=" + o.term);
    if (!o.lang.empty()) env.push_back("LANG=" + o.lang);
    for (const auto& [name, value] : o.env) {
        // The "=" is part of the prefix, so that setting TERM does not also remove a longer name
        // such as TERMINFO.
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
        env.push_back(name + "=" + value);
    }
    return env;
}

// Escapes control bytes so raw output can go into a message.
std::string escaped(std::string_view bytes) {
    std::string out;
    // Read as unsigned: with a signed char, the UTF-8 bytes from 0x80 up would be negative and be
    // escaped as control bytes.
    for (unsigned char b : bytes) {
        if (b == 0x1b) {
            out += "\\e";
        } else if (b < 0x20 || b == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

}  // namespace

// Counts one cell for each decoded character, not for each byte: "я" is two bytes and one cell.
// The loop ends because decode_utf8 moves pos forward.
int cells_of(std::string_view utf8) {
    int n = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++n) cp866::decode_utf8(utf8, pos);
    return n;
}

// Packs the colours as a PC text attribute: the foreground in bits 0-3, the background in bits 4-6
// and its bright bit in bit 7. White 15 on blue 1 gives 0x1F; blue 1 on bright cyan 11 gives 0xB1.
std::uint8_t Cell::attr() const {
    int f = fg < 0 ? 7 : fg;
    int b = bg < 0 ? 0 : bg;
    return static_cast<std::uint8_t>(f | (b & 7) << 4 | (b & 8) << 4);
}

// With eight colours the bright half is expressed by bold for the foreground and blink for the
// background. Bold yellow, 6, becomes 14, so on blue it gives 0x1E, as attr() would for a directly
// bright yellow.
std::uint8_t Cell::attr_8colour() const {
    int f = fg < 0 ? 7 : fg;
    int b = bg < 0 ? 0 : bg;
    if (bold) f |= 8;
    if (blink) b |= 8;
    return static_cast<std::uint8_t>(f | (b & 7) << 4 | (b & 8) << 4);
}

PtyProgram::PtyProgram(const std::string& path, Options options)
    : rows_(options.rows), cols_(options.cols) {
    std::vector<std::string> env = child_environment(options);
    std::vector<std::string> args{path};
    args.insert(args.end(), options.args.begin(), options.args.end());
    // These hold pointers into the strings of args and env, so neither vector may change between
    // here and execve(). Both are built before the fork, which leaves the child little to do.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    // The size goes in with the fork, so the program finds the right one however early it asks.
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    // In the child, standard error is already the new terminal, so a failure message appears on
    // the emulated screen and in dump(). _exit() keeps the test's exit handlers and copied stdio
    // buffers from running a second time here.
    if (pid_ == 0) {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            std::perror("chdir");
            _exit(127);
        }
        execve(path.c_str(), argv.data(), envp.data());
        std::perror("execve");
        _exit(127);
    }
    // Later children must not hold this terminal open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // pump() reads until nothing is left; on a blocking descriptor the last read would hang past
    // any timeout.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // The descriptor becomes readable when the program ends, so one poll() can wait for output and
    // exit together. Where the call fails, pidfd_ is -1 and wait_exit() reaps the program itself.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));

    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &PtyProgram::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // Static because libvterm keeps the pointer and does not copy the structure.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
            return on_termprop(prop, value, self);
        };
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Without this libvterm refuses the switch to the alternate screen, and alt_screen_ would stay
    // unset.
    vterm_screen_enable_altscreen(screen_, 1);
    // Done after the callbacks are set, because the reset also announces the starting properties,
    // such as the visible cursor, to on_termprop().
    vterm_screen_reset(screen_, 1);
}

PtyProgram::~PtyProgram() {
    // A status means the program has been reaped and its pid may belong to another process, so it
    // is killed only without one. The blocking reap leaves no zombie behind.
    if (!status_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (pidfd_ >= 0) close(pidfd_);
    close(master_);
    vterm_free(vt_);
}

// The void pointers keep libvterm's types out of the signature. Returning 1 accepts the change; on
// 0 libvterm would not store the new value.
int PtyProgram::on_termprop(int prop, void* value, void* self) {
    auto* p = static_cast<PtyProgram*>(self);
    auto* v = static_cast<VTermValue*>(value);
    if (prop == VTERM_PROP_CURSORVISIBLE) p->cursor_visible_ = v->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) p->alt_screen_ = v->boolean;
    return 1;
}

// The emulator's answers (the cursor position for "CSI 6 n", device
// attributes) go back to the program as a terminal's would.
void PtyProgram::on_output(const char* bytes, std::size_t len, void* self) {
    // Only queued here: this runs inside vterm_input_write(), in the middle of pump(), and a later
    // round sends it.
    static_cast<PtyProgram*>(self)->to_child_.append(bytes, len);
}

// One round of traffic: waits until something can be done or the timeout passes, then writes,
// reads and reaps as far as possible without blocking. It may return with nothing done, so callers
// loop and test their own condition.
void PtyProgram::pump(int timeout_ms) {
    // A closed terminal would report POLLHUP at once: leave it out then.
    pollfd fds[2] = {{eof_ ? -1 : master_, 0, 0}, {pidfd_, POLLIN, 0}};
    // POLLOUT is asked for only with bytes waiting; a terminal is nearly always writable, and
    // poll() would otherwise return at once each time.
    fds[0].events = static_cast<short>(POLLIN | (to_child_.empty() ? 0 : POLLOUT));
    // The descriptor of an ended program stays readable, so it is left out once the status is
    // known.
    nfds_t n = (pidfd_ >= 0 && !status_) ? 2 : 1;
    if (eof_ && n == 1) return;
    if (poll(fds, n, timeout_ms) < 0) {
        if (errno == EINTR) return;
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    if (fds[0].revents & POLLOUT) {
        ssize_t w = write(master_, to_child_.data(), to_child_.size());
        // The terminal may take only part of the queue; the rest stays for the next round.
        if (w > 0) to_child_.erase(0, static_cast<std::size_t>(w));
    }
    // A hang-up also leads to the read, since the program's last output may still be waiting
    // behind it.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        for (;;) {
            ssize_t r = read(master_, buf, sizeof buf);
            if (r > 0) {
                output_.append(buf, static_cast<std::size_t>(r));
                vterm_input_write(vt_, buf, static_cast<std::size_t>(r));
                continue;
            }
            // EIO: every holder of the terminal's other end has closed it.
            if (r == 0 || (errno != EAGAIN && errno != EINTR)) eof_ = true;
            break;
        }
    }
    if (n == 2 && (fds[1].revents & POLLIN)) reap(false);
}

void PtyProgram::reap(bool block) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r != pid_) return;
    // Death by a signal is reported as a shell does: SIGTERM, 15, gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Returns once the terminal has taken the bytes, which does not mean the program has read or acted
// on them; wait for the screen to learn that. pump() keeps reading output meanwhile, so a program
// busy drawing is not held up. If the terminal closes first, the unsent rest stays queued.
void PtyProgram::send(std::string_view bytes) {
    to_child_.append(bytes);
    auto deadline = Clock::now() + kTimeout;
    while (!to_child_.empty() && !eof_) {
        if (Clock::now() >= deadline)
            throw std::runtime_error("the program took no input for 10 s\n" + dump());
        pump(remaining_ms(deadline));
    }
}

void PtyProgram::send_key(std::string_view name) {
    auto bytes = key_sequence(name);
    if (!bytes) throw std::invalid_argument("no such key: " + std::string(name));
    send(*bytes);
}

void PtyProgram::send_signal(int sig) {
    if (!status_) kill(pid_, sig);
}

// Setting the size makes the kernel send SIGWINCH to the foreground programs. Their redraw is read
// in a later pump(), when the emulator already has the new size.
void PtyProgram::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(master_, TIOCSWINSZ, &ws) != 0)
        throw std::runtime_error(std::string("TIOCSWINSZ: ") + std::strerror(errno));
}

::testing::AssertionResult PtyProgram::wait_for(const std::function<bool(const PtyProgram&)>& state,
                                                std::string_view what, Timeout timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // The state is tested before the end and the deadline, so a program that drew the wanted
        // screen and then quit still passes. It is also tested before any reading: a state that
        // already holds succeeds at once, even if keys just sent are about to change it.
        if (state(*this)) return ::testing::AssertionSuccess();
        if (eof_)
            return ::testing::AssertionFailure() << "the program ended before " << what << "\n"
                                                 << dump();
        if (Clock::now() >= deadline)
            return ::testing::AssertionFailure()
                   << "no " << what << " within " << timeout.count() << " ms\n"
                   << dump();
        pump(remaining_ms(deadline));
    }
}

::testing::AssertionResult PtyProgram::wait_for_text(std::string_view utf8, int row, int col,
                                                     Timeout timeout) {
    std::size_t cells = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++cells) cp866::decode_utf8(utf8, pos);
    std::string wanted(utf8);
    return wait_for(
        [&](const PtyProgram& p) { return p.text(row, col, static_cast<int>(cells)) == wanted; },
        "\"" + wanted + "\" at " + std::to_string(row) + "," + std::to_string(col), timeout);
}

::testing::AssertionResult PtyProgram::wait_for_text(std::string_view utf8, Timeout timeout) {
    std::string wanted(utf8);
    return wait_for([&](const PtyProgram& p) { return p.contains(wanted); },
                    "\"" + wanted + "\" on the screen", timeout);
}

::testing::AssertionResult PtyProgram::wait_for_shown(const std::vector<Shown>& expected,
                                                      bool eight_colours, Timeout timeout) {
    // All entries must hold on the same screen, not one after another.
    auto all = [&](const PtyProgram& p) {
        for (const Shown& e : expected)
            if (!p.shows(e, eight_colours)) return false;
        return true;
    };
    ::testing::AssertionResult result = wait_for(all, "the expected cells", timeout);
    if (result) return result;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // Lists only the entries that are wrong on the final screen, each with what stands in its
    // place.
    for (const Shown& e : expected) {
        if (shows(e, eight_colours)) continue;
        Cell first = cell(e.at.row, e.at.col);
        char colours[64] = "";
        if (e.attr)
            std::snprintf(colours, sizeof colours, " in 0x%02X (the first cell is 0x%02X)", *e.attr,
                          eight_colours ? first.attr_8colour() : first.attr());
        failure << "not shown at " << e.at.row << "," << e.at.col << ": \"" << e.text << "\""
                << colours << "; there: \"" << text(e.at.row, e.at.col, cells_of(e.text)) << "\"\n";
    }
    return failure << result.message();
}

std::optional<int> PtyProgram::wait_exit(Timeout timeout) {
    auto deadline = Clock::now() + timeout;
    // Both are needed: the status alone could leave final output unread, and the terminal alone
    // could close before the exit code is known.
    while (!(eof_ && status_)) {
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            reap(true);
            // The empty result keeps a program that had to be killed apart from one that ended by
            // itself.
            return std::nullopt;
        }
        // Without a pidfd, pump() neither reaps nor waits after the terminal closes, so the loop
        // would spin until the deadline.
        if (eof_ && pidfd_ < 0) {
            reap(true);
            break;
        }
        pump(remaining_ms(deadline));
    }
    return status_;
}

Cell PtyProgram::cell(int row, int col) const {
    VTermScreenCell vc{};
    Cell c;
    // A position off the screen gives a default cell, so callers may look past the edges.
    if (row < 1 || row > rows_ || col < 1 || col > cols_) return c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &vc);
    // The right half of a wide glyph holds no character of its own.
    if (vc.chars[0] == static_cast<std::uint32_t>(-1)) {
        c.glyph.clear();
        c.code = 0;
    } else if (vc.chars[0] != 0) {
        c.glyph.clear();
        c.code = vc.chars[0];
        // A cell can hold a base character followed by combining ones; code keeps only the first,
        // glyph all of them.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] != 0; ++i)
            cp866::append_utf8(c.glyph, vc.chars[i]);
    }
    c.default_fg = VTERM_COLOR_IS_DEFAULT_FG(&vc.fg);
    c.default_bg = VTERM_COLOR_IS_DEFAULT_BG(&vc.bg);
    c.fg = c.default_fg ? 7 : pc_colour(vc.fg, -1);
    c.bg = c.default_bg ? 0 : pc_colour(vc.bg, -1);
    c.bold = vc.attrs.bold;
    c.blink = vc.attrs.blink;
    c.reverse = vc.attrs.reverse;
    return c;
}

std::string PtyProgram::text(int row, int col, int count) const {
    std::string out;
    // Stops at the right edge without wrapping, so the result can be shorter than count and then
    // equals no longer text.
    for (int i = 0; i < count && col + i <= cols_; ++i) out += cell(row, col + i).glyph;
    return out;
}

std::string PtyProgram::row_text(int row) const {
    std::string out = text(row, 1, cols_);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Searches each row by itself from the top and gives the first match; text that wraps onto the
// next row is not found.
std::optional<Position> PtyProgram::find(std::string_view utf8) const {
    for (int row = 1; row <= rows_; ++row) {
        std::string line = text(row, 1, cols_);
        std::size_t at = line.find(utf8);
        if (at == std::string::npos) continue;
        // The column is the number of glyphs before the match.
        int col = 1;
        // find() counted bytes: in "║ Имя" the word starts at byte 4, after two characters, so its
        // column is 3.
        for (std::size_t pos = 0; pos < at; ++col) cp866::decode_utf8(line, pos);
        return Position{row, col};
    }
    return std::nullopt;
}

bool PtyProgram::shows(const Shown& e, bool eight_colours) const {
    int n = cells_of(e.text);
    if (text(e.at.row, e.at.col, n) != e.text) return false;
    // An entry without an attribute matches in any colours; with one, every cell of the text must
    // have it.
    if (!e.attr) return true;
    for (int i = 0; i < n; ++i) {
        Cell c = cell(e.at.row, e.at.col + i);
        if ((eight_colours ? c.attr_8colour() : c.attr()) != *e.attr) return false;
    }
    return true;
}

Position PtyProgram::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
}

std::string PtyProgram::dump() const {
    std::string out = "---- screen " + std::to_string(rows_) + "x" + std::to_string(cols_) + "\n";
    for (int row = 1; row <= rows_; ++row) {
        char num[16];
        std::snprintf(num, sizeof num, "%2d|", row);
        out += num + text(row, 1, cols_) + "|\n";
    }
    Position c = cursor();
    out += "cursor " + std::to_string(c.row) + "," + std::to_string(c.col) +
           (cursor_visible_ ? " shown" : " hidden") +
           (alt_screen_ ? ", alternate screen" : ", normal screen");
    out += status_ ? ", exited with " + std::to_string(*status_) : std::string(", running");
    constexpr std::size_t kTail = 300;
    std::string_view raw(output_);
    // Keeps the end, where the last thing the program did shows; the cut may fall inside an escape
    // sequence.
    if (raw.size() > kTail) raw.remove_prefix(raw.size() - kTail);
    out += "\nlast output: " + escaped(raw) + "\n";
    return out;
}

}  // namespace e2e
