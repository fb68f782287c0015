#include "runtime/term/tty.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/runtime/term/vt.hpp"

namespace {

using term::Frame;
using term::Tty;
using term::TtyOptions;

constexpr std::string_view kStart = "\x1b[?1049h\x1b[>4;1m\x1b[>5u\x1b[?2004h\x1b[0m\x1b[2J";
constexpr std::string_view kEnd = "\x1b[0m\x1b[?25h\x1b[?2004l\x1b[<u\x1b[>4;0m\x1b[?1049l\x1b[6n";

// A pseudo-terminal pair: the Tty gets the slave, the test plays the terminal
// on the master.
class Pty {
public:
    Pty(unsigned short rows = 25, unsigned short cols = 80) {
        winsize ws{rows, cols, 0, 0};
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty";
        ::tcgetattr(slave, &original);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    void resize(unsigned short rows, unsigned short cols) {
        winsize ws{rows, cols, 0, 0};
        ::ioctl(master, TIOCSWINSZ, &ws);
    }
    void send(std::string_view bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the Tty sent, read until `needle` has come (or a generous bound).
    std::string read_until(std::string_view needle) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seen_.find(needle) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) seen_.append(buf, static_cast<std::size_t>(n));
        }
        EXPECT_NE(seen_.find(needle), std::string::npos)
            << "never came: " << testing::PrintToString(std::string(needle));
        std::string out = seen_.substr(0, seen_.find(needle) + needle.size());
        seen_.erase(0, out.size());
        return out;
    }
    // Waits until the slave has input to read.
    bool input_arrived() {
        pollfd p{slave, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1;
    }
    // True when the Tty has sent anything (what it sent is written already).
    bool output_sent() {
        pollfd p{master, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    bool is_original_mode() {
        termios now{};
        ::tcgetattr(slave, &now);
        return now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag &&
               now.c_oflag == original.c_oflag && now.c_cflag == original.c_cflag;
    }
    TtyOptions options(std::string term = "xterm-256color") {
        TtyOptions o;
        o.fd = slave;
        o.term = term;
        o.output = term::Output::kUtf8;
        o.drain_bound = 0;
        return o;
    }

    int master = -1;
    int slave = -1;
    termios original{};

private:
    std::string seen_;
};

Frame sample_frame() {
    Frame f;
    std::string_view text = "Члены клуба ╔═╗"_cp;
    for (std::size_t i = 0; i < text.size(); ++i)
        f.at(2, 10 + static_cast<int>(i)) = {static_cast<std::uint8_t>(text[i]), 0x1B};
    f.cursor_visible = true;
    f.cursor_row = 2;
    f.cursor_col = 12;
    return f;
}

void expect_frame_drawn(const std::string& bytes, const Frame& f) {
    term::testing::Vt vt(term::Output::kUtf8, term::Colours::kBright16);
    vt.feed(bytes.substr(bytes.rfind("\x1b[0m\x1b[2J")));
    ASSERT_EQ(vt.error, "");
    for (int c = 0; c < term::kCols; ++c) ASSERT_EQ(vt.screen.at(2, c), f.at(2, c)) << c;
    EXPECT_TRUE(vt.screen.cursor_visible);
    EXPECT_EQ(vt.screen.cursor_col, 12);
}

TEST(Tty, SetsUpTheTerminalAndGivesItBackInReverseOrder) {
    Pty pty;
    {
        Tty tty(pty.options());
        EXPECT_EQ(pty.read_until(kStart), kStart);
        EXPECT_FALSE(pty.is_original_mode());
        tty.present(sample_frame());
        expect_frame_drawn(pty.read_until("\x1b[?25h"), sample_frame());
        // Keys typed but never read must not reach the shell.
        pty.send("stray keys\x1b[12;40R");
        ASSERT_TRUE(pty.input_arrived());
    }
    EXPECT_EQ(pty.read_until(kEnd), kEnd);
    EXPECT_TRUE(pty.is_original_mode());
    termios probe{};
    ::tcgetattr(pty.slave, &probe);
    probe.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    probe.c_cc[VMIN] = 0;
    probe.c_cc[VTIME] = 0;
    ::tcsetattr(pty.slave, TCSANOW, &probe);
    char c;
    EXPECT_EQ(::read(pty.slave, &c, 1), 0);
}

TEST(Tty, RestoreTerminalGivesItBackAtOnce) {
    Pty pty;
    Tty tty(pty.options());
    pty.read_until(kStart);
    term::restore_terminal();
    EXPECT_EQ(pty.read_until(kEnd), kEnd);
    EXPECT_TRUE(pty.is_original_mode());
    EXPECT_THROW(Tty second(pty.options()), std::logic_error);  // one at a time
}

TEST(Tty, KeysWrittenToTheTerminalAreDecoded) {
    Pty pty;
    Tty tty(pty.options());
    pty.read_until(kStart);
    pty.send(
        "\x1b[13;5u"
        "я"
        "\x1b[27;5;27~"
        "\x1b[5;5~"
        "☃"
        "a"
        "\x1b");
    EXPECT_EQ(tty.read_key(), key::CTRL_ENTER);
    EXPECT_EQ(tty.read_key(), 0xEF);
    EXPECT_EQ(tty.read_key(), key::CTRL_ESC);
    EXPECT_EQ(tty.read_key(), key::CTRL_PGUP);
    EXPECT_EQ(tty.read_key(), 'a');  // the snowman is refused with a beep
    pty.read_until("\a");
    EXPECT_EQ(tty.read_key(), key::ESC);  // after the silence

    EXPECT_EQ(tty.peek_key(), 0);
    pty.send("b");
    ASSERT_TRUE(pty.input_arrived());
    EXPECT_EQ(tty.peek_key(), 'b');
    EXPECT_EQ(tty.peek_key(), 'b');
    EXPECT_EQ(tty.read_key(), 'b');
    EXPECT_EQ(tty.peek_key(), 0);
}

TEST(Tty, AnotherCodesetIsSpokenBothWays) {
    Pty pty;
    TtyOptions o = pty.options();
    o.output = term::output_for_codeset("KOI8-R");
    Tty tty(o);
    pty.read_until(kStart);
    pty.send("\xf6\xd1.");
    ASSERT_EQ(tty.read_key(), 0x86);  // Ж
    EXPECT_EQ(tty.read_key(), 0xEF);  // я
    EXPECT_EQ(tty.read_key(), '.');
    Frame f;
    f.at(0, 0).ch = 0x86;
    tty.present(f);
    pty.read_until("\x1b[H\x1b[0;37;40m\xf6");
}

TEST(Tty, SmallTerminalGetsANoticeUntilResized) {
    Pty pty(20, 60);
    Tty tty(pty.options());
    pty.read_until("Окно терминала меньше 80x25: увеличьте его");
    EXPECT_TRUE(tty.too_small());
    tty.present(sample_frame());
    pty.resize(25, 80);
    tty.resize();
    EXPECT_FALSE(tty.too_small());
    expect_frame_drawn(pty.read_until("\x1b[?25h"), sample_frame());

    // The same through SIGWINCH, seen by present() and by read_key().
    pty.resize(24, 80);
    ::raise(SIGWINCH);
    tty.present(sample_frame());
    pty.read_until("увеличьте его");
    pty.resize(30, 100);
    ::raise(SIGWINCH);
    pty.send("x");
    EXPECT_EQ(tty.read_key(), 'x');
    expect_frame_drawn(pty.read_until("\x1b[?25h"), sample_frame());
}

// Windows closing while the loss unwinds the program draw again: that must
// not throw a second time (a throw from a destructor ends the process).
TEST(Tty, ATerminalThatHasGoneIsNoLongerDrawnOn) {
    Pty pty;
    Tty tty(pty.options());
    pty.read_until(kStart);
    ::close(pty.master);
    pty.master = -1;
    EXPECT_NO_THROW(tty.present(sample_frame()));
    EXPECT_NO_THROW(tty.beep());
    EXPECT_THROW(tty.read_key(), term::TerminalLost);
    EXPECT_THROW(tty.peek_key(), term::TerminalLost);
    Frame changed = sample_frame();
    changed.at(0, 0).ch = 'x';
    EXPECT_NO_THROW(tty.present(changed));
}

// Keys typed while the screen cannot be seen would act on it blind (an Enter
// confirming a delete): they are refused with a beep.
TEST(Tty, KeysTypedWhileTheNoticeIsShownAreRefused) {
    Pty pty(24, 80);
    Tty tty(pty.options());
    pty.read_until("увеличьте его");
    pty.send("a\r\x1b[21~");
    ASSERT_TRUE(pty.input_arrived());
    EXPECT_EQ(tty.peek_key(), 0);
    pty.read_until("\a\a\a");
    pty.resize(25, 80);
    tty.resize();
    pty.send("b");
    EXPECT_EQ(tty.read_key(), 'b');
}

// TERM set (or cleared) for one test.
class TermVariable {
public:
    explicit TermVariable(const char* value) {
        if (const char* was = std::getenv("TERM")) was_ = was;
        if (value)
            ::setenv("TERM", value, 1);
        else
            ::unsetenv("TERM");
    }
    ~TermVariable() {
        if (was_)
            ::setenv("TERM", was_->c_str(), 1);
        else
            ::unsetenv("TERM");
    }

private:
    std::optional<std::string> was_;
};

// A terminal that cannot show the screen is refused before anything is sent
// or changed. Unset TERM is the Linux console only where the terminal is one.
TEST(Tty, ATerminalThatCannotShowTheScreenIsRefusedUntouched) {
    struct Case {
        const char* term;  // nullptr: unset
        bool linux_vt;
        const char* refusal;  // nullptr: taken
    } cases[] = {
        {"dumb", false, "this terminal (TERM=dumb) cannot show the screen"},
        {"dumb", true, "this terminal (TERM=dumb) cannot show the screen"},
        {"unknown", false, "this terminal (TERM=unknown) cannot show the screen"},
        {nullptr, false, "this terminal (TERM not set) cannot show the screen"},
        {"", false, "this terminal (TERM not set) cannot show the screen"},
        {nullptr, true, nullptr},
        {"", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.term ? c.term : "unset") << " vt " << c.linux_vt);
        TermVariable term(c.term);
        Pty pty;
        TtyOptions o = pty.options();
        o.term.reset();
        o.linux_vt = c.linux_vt;
        if (c.refusal) {
            try {
                Tty tty(o);
                ADD_FAILURE() << "taken";
            } catch (const term::TerminalUnsuitable& refused) {
                EXPECT_THAT(refused.what(), testing::StartsWith(c.refusal));
                EXPECT_THAT(refused.what(), testing::HasSubstr("ANSI/xterm sequences"));
            }
            EXPECT_FALSE(pty.output_sent());
            EXPECT_TRUE(pty.is_original_mode());
        } else {
            Tty tty(o);  // the Linux console: none of the protocols
            EXPECT_EQ(pty.read_until("\x1b[2J"), "\x1b[0m\x1b[2J");
        }
    }
}

TEST(Tty, LinuxConsoleGetsNoProtocolsAndReadsTheCtrlState) {
    Pty pty;
    int mods = 4;
    {
        TtyOptions o = pty.options("linux");
        o.modifier_probe = [&] { return mods; };
        Tty tty(o);
        EXPECT_EQ(pty.read_until("\x1b[2J"), "\x1b[0m\x1b[2J");
        pty.send("\r");
        EXPECT_EQ(tty.read_key(), key::CTRL_ENTER);
        pty.send("\x1b");
        EXPECT_EQ(tty.read_key(), key::CTRL_ESC);
        mods = 0;
        pty.send("\r");
        EXPECT_EQ(tty.read_key(), key::ENTER);
    }
    EXPECT_EQ(pty.read_until("\x1b[6n"), "\x1b[0m\x1b[?25h\x1b[25;1H\x1b[6n");
    EXPECT_TRUE(pty.is_original_mode());
}

// The signals whose default action ends the process; the synchronous faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are raised here, and one is a real fault below.
std::vector<int> ending_signals() {
    std::vector<int> sigs = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,
                             SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
#ifdef SIGSTKFLT
    sigs.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    sigs.push_back(SIGPWR);
#endif
    sigs.push_back(SIGRTMIN);
    sigs.push_back(SIGRTMAX);
    return sigs;
}

// Runs `end` in a child that has taken the terminal, with the default action
// for `sig` (the sanitizers handle some faults themselves) and no core file;
// expects the terminal given back and the child ended by `sig`.
void expect_terminal_back_after(int sig, const std::function<void()>& end) {
    Pty pty;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::signal(sig, SIG_DFL);
        Tty tty(pty.options());
        end();
        ::_exit(0);  // not reached when the signal ends the process
    }
    pty.read_until(kStart);
    pty.read_until("\x1b[?2004l\x1b[<u\x1b[>4;0m\x1b[?1049l");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
    EXPECT_TRUE(pty.is_original_mode()) << sig;
}

TEST(Tty, FatalSignalGivesTheTerminalBackThenEndsTheProcess) {
    for (int sig : ending_signals()) {
        SCOPED_TRACE(::strsignal(sig));
        expect_terminal_back_after(sig, [sig] { ::raise(sig); });
    }
}

TEST(Tty, ARealFaultGivesTheTerminalBackAndStillEndsTheProcess) {
    expect_terminal_back_after(SIGSEGV, [] {
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
    });
}

}  // namespace
