#pragma once
// Turns the bytes a terminal sends into key codes (keys.hpp), one byte at a
// time. Time is passed in, never read, so tests step a clock instead of
// sleeping: a lone Esc is told from the start of a sequence by 25 ms of
// silence.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/term/output.hpp"

namespace term {

// Milliseconds on a monotonic clock.
using Millis = std::int64_t;

class Decoder {
public:
    // Reported in place of a character CP866 lacks (or malformed UTF-8): the
    // terminal beeps for it.
    static constexpr int kRefused = -1;
    static constexpr Millis kEscTimeout = 25;
    // A paste whose end marker never comes ends after this much silence, so
    // the keyboard cannot stay locked in paste mode.
    static constexpr Millis kPasteTimeout = 1000;

    enum class Charset { kUtf8, kCp866 };
    // Returns the Linux console's modifier state (TIOCLINUX 6: 1 Shift,
    // 4 Ctrl, 8 Alt), read when Enter or Esc arrives.
    using ModifierProbe = std::function<int()>;

    explicit Decoder(Charset charset = Charset::kUtf8, ModifierProbe probe = {});
    // A single-byte codeset other than CP866: bytes 0x80-0xFF read through `typed`.
    explicit Decoder(const TypedBytes& typed, ModifierProbe probe = {});

    // One byte that arrived at `now`.
    void feed(std::uint8_t byte, Millis now);
    void feed(std::string_view bytes, Millis now);
    // No byte arrived until `now`: completes what timed out.
    void tick(Millis now);
    // When tick() would next complete something; none when nothing is pending.
    std::optional<Millis> deadline() const;

    bool has_key() const { return !keys_.empty(); }
    // REQUIRES: has_key().
    int front() const { return keys_.front(); }
    int pop();

private:
    enum class State { kGround, kUtf8, kEsc, kEscIntermediate, kCsi, kSs3, kLinuxFkey, kString };

    void ground(std::uint8_t byte);
    void control(std::uint8_t byte);
    void utf8(std::uint8_t byte);
    void sequence(std::uint8_t byte);
    void finish_sequence(char kind, char final);
    void timeout();
    int with_console_mods(int k) const;
    void emit(int code);

    Charset charset_;
    std::optional<TypedBytes> typed_;  // read in place of charset_ when set
    ModifierProbe probe_;
    std::deque<int> keys_;
    State state_ = State::kGround;
    Millis last_ = 0;
    bool in_paste_ = false;
    bool after_cr_ = false;
    bool esc_ctrl_ = false;
    bool string_esc_ = false;  // an Esc inside a control string, maybe its end
    bool overflow_ = false;    // a sequence too long to keep: swallowed
    bool csi_start_ = false;
    char32_t cp_ = 0;  // UTF-8 code point so far
    int utf8_left_ = 0;
    std::string params_;  // parameter and intermediate bytes of the sequence
};

// The key a well-formed sequence stands for: its kind ('[' CSI, 'O' SS3,
// 'L' the Linux console's "\E[[x"), parameter and intermediate bytes and
// final byte. 0 for a sequence that is no key.
int decode_sequence(char kind, std::string_view params, char final);

}  // namespace term
