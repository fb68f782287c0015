#include "runtime/term/tty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "runtime/text/codeset.hpp"
#include "runtime/text/cp866.hpp"

namespace term {

namespace {

// The signals whose default action ends the process, less the synchronous
// faults and the real-time signals (see for_each_ending_signal()). SIGKILL and
// SIGSTOP cannot be caught; the stop signals do not end it.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTRAP, SIGABRT,   SIGUSR1, SIGUSR2, SIGPIPE,
    SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Faults of the program's own instructions: handled (the terminal is given
// back before they end the process) but never blocked, since a fault while
// blocked ends the process without its handler.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

template <typename F>
void for_each_ending_signal(F f) {
    for (int sig : kEndingSignals) f(sig);
    for (int sig : kFaultSignals) f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// The ending signals that may wait while the terminal is being given back.
sigset_t blockable_signals() {
    sigset_t set;
    sigemptyset(&set);
    for_each_ending_signal([&](int sig) { sigaddset(&set, sig); });
    for (int sig : kFaultSignals) sigdelset(&set, sig);
    return set;
}

// Undone in reverse order at the end: the alternate screen, modifyOtherKeys,
// kitty's protocol (disambiguate + alternate keys), bracketed paste. The
// clear is for terminals that print what they do not understand.
constexpr std::string_view kStart = "\x1b[?1049h\x1b[>4;1m\x1b[>5u\x1b[?2004h";
constexpr std::string_view kEnd = "\x1b[?2004l\x1b[<u\x1b[>4;0m\x1b[?1049l";
// The Linux console knows none of the protocols: the program ends with the
// cursor on row 25, column 1, the last screen left standing.
constexpr std::string_view kLinuxEnd = "\x1b[25;1H";
constexpr std::string_view kAttributesOff = "\x1b[0m\x1b[?25h";
constexpr std::string_view kDeviceStatus = "\x1b[6n";

// What the signal handlers need, kept where they can reach it without locks.
struct SignalState {
    volatile sig_atomic_t active = 0;
    int fd = -1;
    termios saved{};
    char restore[128]{};
    std::size_t restore_len = 0;
    int winch_pipe[2] = {-1, -1};
    struct sigaction old_action[NSIG] {};
    bool installed[NSIG]{};
    struct sigaction old_winch {};
};
SignalState g_signal;
Tty* g_active = nullptr;

extern "C" void on_fatal_signal(int sig) {
    int saved_errno = errno;
    if (g_signal.active) {
        g_signal.active = 0;
        std::size_t done = 0;
        while (done < g_signal.restore_len) {
            ssize_t n = ::write(g_signal.fd, g_signal.restore + done, g_signal.restore_len - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        ::tcsetattr(g_signal.fd, TCSAFLUSH, &g_signal.saved);
    }
    // The default action ends the process once the handler returns (the signal
    // is blocked until then); a real fault ends it there too, without running
    // its instruction again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    errno = saved_errno;
    ::raise(sig);
}

extern "C" void on_winch(int) {
    int saved_errno = errno;
    char c = 'w';
    [[maybe_unused]] ssize_t n = ::write(g_signal.winch_pipe[1], &c, 1);
    errno = saved_errno;
}

Millis now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Output locale_output() {
    return output_for_codeset(codeset::of_locale());
}

namespace {

Decoder::ModifierProbe linux_probe(int fd) {
#ifdef TIOCLINUX
    return [fd] {
        char arg = 6;  // subcode 6: the shift state
        return ::ioctl(fd, TIOCLINUX, &arg) == 0 ? static_cast<int>(static_cast<unsigned char>(arg))
                                                 : 0;
    };
#else
    (void)fd;
    return {};
#endif
}

bool is_linux_vt(int fd) {
#ifdef TIOCLINUX
    char arg = 6;  // reading the shift state works on a virtual console only
    return ::ioctl(fd, TIOCLINUX, &arg) == 0;
#else
    (void)fd;
    return false;
#endif
}

// The TERM the program works with, or why the terminal cannot show the
// screen. Unset or empty TERM says nothing about the terminal, except on a
// Linux virtual console, which is always TERM=linux.
std::string usable_term(std::string term, bool linux_vt) {
    if (term.empty() && linux_vt) return "linux";
    if (term.empty() || term == "dumb" || term == "unknown") {
        std::string which = term.empty() ? "TERM not set" : "TERM=" + term;
        throw TerminalUnsuitable("this terminal (" + which +
                                 ") cannot show the screen: a terminal that understands "
                                 "ANSI/xterm sequences is needed (80x25, colours)");
    }
    return term;
}

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Writes all of `bytes`, waiting up to `wait_ms` (-1: as long as it takes)
// each time the terminal takes no more for now. False when the terminal
// refused them (errno says why) or a wait ran out.
bool write_fully(int fd, std::string_view bytes, int wait_ms) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            int ready = ::poll(&p, 1, wait_ms);
            if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// True once `input` holds a cursor position report "\E[row;colR".
bool has_position_report(const std::string& input) {
    for (std::size_t at = input.find("\x1b["); at != std::string::npos;
         at = input.find("\x1b[", at + 1)) {
        std::size_t i = at + 2;
        bool digits = false, semicolon = false;
        while (i < input.size() && ((input[i] >= '0' && input[i] <= '9') || input[i] == ';')) {
            digits |= input[i] != ';';
            semicolon |= input[i] == ';';
            ++i;
        }
        if (i < input.size() && input[i] == 'R' && digits && semicolon) return true;
    }
    return false;
}

}  // namespace

Tty::Tty(TtyOptions options) : drain_bound_(options.drain_bound) {
    if (g_active) throw std::logic_error("a terminal is already in use");
    fd_ = options.fd;
    if (fd_ < 0) {
        fd_ = ::open(options.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw system_error("cannot open " + options.path);
        own_fd_ = true;
    }
    termios saved{};
    if (::tcgetattr(fd_, &saved) != 0) {
        auto error = system_error("not a terminal");
        if (own_fd_) ::close(fd_);
        throw error;
    }
    const char* env_term = std::getenv("TERM");
    std::string wanted = options.term ? *options.term : env_term ? env_term : "";
    bool linux_vt = options.linux_vt ? *options.linux_vt : is_linux_vt(fd_);
    std::string term;
    try {
        term = usable_term(wanted, linux_vt);
    } catch (...) {
        if (own_fd_) ::close(fd_);
        throw;
    }
    linux_console_ = term == "linux";
    output_ = options.output ? *options.output : locale_output();
    renderer_ = Renderer(output_, colours_for_term(term));
    auto probe = options.modifier_probe;
    if (!probe && linux_console_) probe = linux_probe(fd_);
    // A multi-byte codeset other than UTF-8 is read as UTF-8: only its ASCII
    // keys are sure to work.
    if (const TypedBytes* typed = output_.typed())
        decoder_ = Decoder(*typed, std::move(probe));
    else
        decoder_ =
            Decoder(output_ == Output::kCp866 ? Decoder::Charset::kCp866 : Decoder::Charset::kUtf8,
                    std::move(probe));

    termios raw = saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSAFLUSH, &raw) != 0 || ::pipe(g_signal.winch_pipe) != 0) {
        auto error = system_error("cannot set up the terminal");
        ::tcsetattr(fd_, TCSAFLUSH, &saved);
        if (own_fd_) ::close(fd_);
        throw error;
    }
    for (int p : g_signal.winch_pipe) {
        ::fcntl(p, F_SETFL, ::fcntl(p, F_GETFL) | O_NONBLOCK);
        ::fcntl(p, F_SETFD, FD_CLOEXEC);
    }

    std::string restore(kAttributesOff);
    restore += linux_console_ ? kLinuxEnd : kEnd;
    std::memcpy(g_signal.restore, restore.data(), restore.size());
    g_signal.restore_len = restore.size();
    g_signal.fd = fd_;
    g_signal.saved = saved;
    g_signal.active = 1;
    g_active = this;

    // Only where the default action is in force: an ignored signal (nohup)
    // stays ignored, and one with a handler already (a sanitizer's, a
    // profiler's) keeps it.
    struct sigaction fatal {};
    fatal.sa_handler = on_fatal_signal;
    fatal.sa_mask = blockable_signals();  // a second signal waits until the terminal is back
    for_each_ending_signal([&](int sig) {
        struct sigaction& old = g_signal.old_action[sig];
        ::sigaction(sig, nullptr, &old);
        g_signal.installed[sig] = old.sa_handler == SIG_DFL;
        if (g_signal.installed[sig]) ::sigaction(sig, &fatal, nullptr);
    });
    struct sigaction winch {};
    winch.sa_handler = on_winch;
    winch.sa_flags = SA_RESTART;
    sigemptyset(&winch.sa_mask);
    ::sigaction(SIGWINCH, &winch, &g_signal.old_winch);

    std::string start = linux_console_ ? std::string() : std::string(kStart);
    start += "\x1b[0m\x1b[2J";
    try {
        write_all(start);
        query_size();
        if (too_small_) show_notice();
    } catch (...) {
        release();
        throw;
    }
}

Tty::~Tty() {
    release();
}

void Tty::release() {
    restore();
    for_each_ending_signal([](int sig) {
        if (g_signal.installed[sig]) ::sigaction(sig, &g_signal.old_action[sig], nullptr);
        g_signal.installed[sig] = false;
    });
    ::sigaction(SIGWINCH, &g_signal.old_winch, nullptr);
    for (int& p : g_signal.winch_pipe) {
        ::close(p);
        p = -1;
    }
    if (own_fd_) ::close(fd_);
    g_active = nullptr;
}

void Tty::restore() {
    if (restored_) return;
    restored_ = true;
    // A fatal signal arriving now waits until the terminal is back.
    sigset_t block = blockable_signals(), old;
    ::sigprocmask(SIG_BLOCK, &block, &old);
    g_signal.active = 0;
    std::string bytes(g_signal.restore, g_signal.restore_len);
    bytes += kDeviceStatus;
    write_fully(fd_, bytes, 100);  // a terminal that stopped reading is not waited for long
    // Read and drop what the terminal still sends, up to the answer to the
    // status request, so no stray bytes reach the shell.
    std::string input;
    Millis deadline = now_ms() + drain_bound_;
    for (Millis left = drain_bound_; left > 0 && !has_position_report(input);
         left = deadline - now_ms()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN)) break;
        char buf[256];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        input.append(buf, static_cast<std::size_t>(n));
    }
    ::tcsetattr(fd_, TCSAFLUSH, &g_signal.saved);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void Tty::write_all(const std::string& bytes) {
    if (!write_fully(fd_, bytes, -1))
        lose(std::string("terminal write failed: ") + std::strerror(errno));
}

void Tty::lose(const std::string& why) {
    lost_ = true;
    throw TerminalLost(why);
}

void Tty::present(const Frame& frame) {
    frame_ = frame;
    if (restored_ || lost_) return;
    try {
        if (winch_pending()) handle_winch();  // a resize while the program was busy
        if (too_small_) return;
        write_all(renderer_.update(frame));
    } catch (const TerminalLost&) {
        // Reported by the next read: windows closing on the way out draw too.
    }
}

void Tty::beep() {
    if (restored_ || lost_) return;
    try {
        write_all("\a");
    } catch (const TerminalLost&) {
    }
}

void Tty::query_size() {
    winsize ws{};
    // A terminal that does not tell its size is taken to be large enough.
    bool known = ::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
    int rows = known ? ws.ws_row : kRows;
    cols_ = known ? ws.ws_col : kCols;
    too_small_ = rows < kRows || cols_ < kCols;
}

void Tty::resize() {
    query_size();
    if (restored_ || lost_) return;
    if (too_small_) {
        renderer_.invalidate();
        show_notice();
    } else {
        write_all(renderer_.redraw(frame_));
    }
}

void Tty::show_notice() {
    static constexpr std::string_view kNotice = "Окно терминала меньше 80x25: увеличьте его"_cp;
    std::string bytes = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
    for (char c : kNotice.substr(0, static_cast<std::size_t>(std::max(cols_, 1))))
        output_.append(bytes, static_cast<std::uint8_t>(c));
    write_all(bytes);
}

bool Tty::winch_pending() const {
    pollfd p{g_signal.winch_pipe[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void Tty::handle_winch() {
    char buf[64];
    while (::read(g_signal.winch_pipe[0], buf, sizeof buf) > 0) {
    }
    resize();
}

bool Tty::read_available(int timeout_ms) {
    if (lost_) throw TerminalLost("the terminal has gone");
    pollfd p[2] = {{fd_, POLLIN, 0}, {g_signal.winch_pipe[0], POLLIN, 0}};
    int r = ::poll(p, 2, timeout_ms);
    if (r < 0) {
        if (errno == EINTR) return false;
        lose(std::string("terminal poll failed: ") + std::strerror(errno));
    }
    if (p[1].revents & POLLIN) handle_winch();
    if (p[0].revents & POLLIN) {
        char buf[256];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        if (n <= 0) lose("the terminal has gone");
        Millis now = now_ms();
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(static_cast<std::uint8_t>(buf[i]), now);
        return true;
    }
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) lose("the terminal has gone");
    return false;
}

// Keys typed while the notice hides the screen would act on it blind: they
// are refused like characters CP866 lacks.
int Tty::take_key() {
    while (decoder_.has_key()) {
        int k = decoder_.pop();
        if (k != Decoder::kRefused && !too_small_) return k;
        beep();
    }
    return 0;
}

int Tty::read_key() {
    for (;;) {
        if (int k = take_key()) return k;
        int timeout = -1;
        if (auto d = decoder_.deadline())
            timeout = static_cast<int>(std::max<Millis>(0, *d - now_ms()));
        if (!read_available(timeout)) decoder_.tick(now_ms());
    }
}

int Tty::peek_key() {
    while (read_available(0)) {
    }
    decoder_.tick(now_ms());
    while (decoder_.has_key() && (decoder_.front() == Decoder::kRefused || too_small_)) {
        decoder_.pop();
        beep();
    }
    return decoder_.has_key() ? decoder_.front() : 0;
}

void restore_terminal() {
    if (g_active) g_active->restore();
}

}  // namespace term
