#pragma once
// The real terminal: raw mode on /dev/tty (so redirected standard streams do
// no harm), the alternate screen and the key protocols while the program runs,
// and the terminal given back as it was found on every way out: destruction,
// restore_terminal() before a fatal report, and every signal that ends the
// process (SIGKILL aside).
// One Tty at a time.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/term/decoder.hpp"
#include "runtime/term/renderer.hpp"
#include "runtime/term/terminal.hpp"

namespace term {

// The terminal went away (hang-up, read error).
struct TerminalLost : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The terminal cannot show the screen (TERM=dumb, or no way to know its
// type); it was left untouched.
struct TerminalUnsuitable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TtyOptions {
    // An open terminal to use (not closed by the Tty); -1: open `path`.
    int fd = -1;
    std::string path = "/dev/tty";
    // TERM; none: the environment's.
    std::optional<std::string> term;
    // Whether the terminal is a Linux virtual console; none: asked of it.
    std::optional<bool> linux_vt;
    // How glyphs are sent; none: from the locale's codeset.
    std::optional<Output> output;
    // The Linux console's modifier state; none: TIOCLINUX there, nothing elsewhere.
    Decoder::ModifierProbe modifier_probe;
    // The longest wait, at the end, for the answer that shows input is drained.
    Millis drain_bound = 200;
};

class Tty : public Terminal {
public:
    // Throws TerminalUnsuitable, before changing or sending anything, for a
    // terminal that cannot show the screen: TERM=dumb or unknown, or TERM unset
    // or empty anywhere but on the Linux console (which is then taken as
    // TERM=linux). Throws std::runtime_error when the terminal cannot be
    // opened or set up.
    explicit Tty(TtyOptions options = {});
    ~Tty() override;
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    // present() and beep() never throw: a terminal found gone while drawing
    // is reported by the next read (windows closing while the loss unwinds
    // the program draw too), and from then on they do nothing.
    void present(const Frame& frame) override;
    // Blocks until a key; refused characters, and every key while the
    // too-small notice is shown, beep and are skipped. Throws TerminalLost
    // when the terminal is gone.
    int read_key() override;
    int peek_key() override;
    void beep() override;

    // Reads the terminal's size again and redraws fully (SIGWINCH does this
    // while a key is awaited). A terminal under 80x25 gets a notice instead.
    void resize();
    // Gives the terminal back now; later calls do nothing.
    void restore();

    bool too_small() const { return too_small_; }

private:
    void write_all(const std::string& bytes);
    [[noreturn]] void lose(const std::string& why);
    bool read_available(int timeout_ms);  // false: nothing came
    void release();
    void query_size();
    bool winch_pending() const;
    void handle_winch();
    void show_notice();
    int take_key();

    int fd_ = -1;
    bool own_fd_ = false;
    bool linux_console_ = false;
    bool restored_ = false;
    bool lost_ = false;
    bool too_small_ = false;
    int cols_ = 0;
    Millis drain_bound_;
    Output output_ = Output::kUtf8;
    Renderer renderer_;
    Decoder decoder_;
    Frame frame_;
};

// The output the locale's codeset asks for (what a Tty uses by default).
Output locale_output();

// Gives the active Tty's terminal back (for main() before a fatal report);
// nothing when there is none.
void restore_terminal();

}  // namespace term
