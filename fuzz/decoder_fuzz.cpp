// The key decoder over arbitrary bytes: whatever arrives, only valid key
// codes come out, nothing stays pending once the timeouts pass, and bytes
// decode the same whether they come in one read or split anywhere, as long
// as no gap between two of them reaches the Esc timeout.
//
// Input: one byte of choices (bit 0: a CP866 locale; bits 1-2: the Linux
// console's modifier state, none / Shift / Ctrl / Alt; bits 3-7: where the
// split reads fall), then the bytes the terminal sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.hpp"
#include "runtime/term/decoder.hpp"
#include "runtime/term/keys.hpp"

namespace {

using term::Decoder;
using term::Millis;

Decoder make(std::uint8_t choices) {
    const auto charset = choices & 1 ? Decoder::Charset::kCp866 : Decoder::Charset::kUtf8;
    static constexpr int kProbe[] = {-1, 1, 4, 8};
    const int mods = kProbe[(choices >> 1) & 3];
    if (mods < 0) return Decoder(charset);
    return Decoder(charset, [mods] { return mods; });
}

// Lets every timeout pass and takes the keys; nothing may stay pending.
std::vector<int> drain(Decoder& d, Millis now) {
    d.tick(now + Decoder::kPasteTimeout + Decoder::kEscTimeout);
    fuzz::check(!d.deadline().has_value(), "the decoder waits after its timeouts passed");
    std::vector<int> keys;
    while (d.has_key()) {
        const int k = d.pop();
        fuzz::check(
            k == Decoder::kRefused || (k >= 32 && k <= 255) || (k >= key::ESC && k <= key::F12),
            "key code " + std::to_string(k) + " is no key");
        keys.push_back(k);
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choices = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    constexpr Millis kStart = 1000;

    Decoder whole = make(choices);
    whole.feed(bytes, kStart);
    const std::vector<int> expected = drain(whole, kStart);

    // One byte per read, each just inside the Esc timeout after the last.
    Decoder single = make(choices);
    Millis now = kStart;
    for (char c : bytes) {
        single.feed(static_cast<std::uint8_t>(c), now);
        now += Decoder::kEscTimeout - 1;
    }
    fuzz::check(drain(single, now) == expected, "bytes read one at a time decode otherwise");

    // Reads of a few bytes each, cut where a small generator from the choices
    // says, with gaps below the timeout.
    Decoder split = make(choices);
    now = kStart;
    std::uint32_t state = choices >> 3 | 0x9E3779B9u;
    for (std::size_t at = 0; at < bytes.size();) {
        state = state * 1103515245u + 12345u;
        const std::size_t n = 1 + (state >> 16) % 7;
        split.feed(bytes.substr(at, n), now);
        at += n;
        now += static_cast<Millis>((state >> 8) % Decoder::kEscTimeout);
    }
    fuzz::check(drain(split, now) == expected, "bytes read in pieces decode otherwise");
    return 0;
}
