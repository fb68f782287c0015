#pragma once
// Page scrambling: libsodium's ChaCha20-Poly1305 (IETF) AEAD, a fresh nonce
// per write and the page's place (file set, file, page number) as associated
// data, so a page can neither be read without the key nor moved to another
// place unnoticed. The key comes from the owner secret (owner_key.hpp).
//
// A sealed area is a 24-byte nonce, the ciphertext, then one tag per unit of
// the text (a unit size the caller chooses, the last unit possibly shorter),
// so that a reader authenticates and deciphers only the units it reads: a
// record read from a page not cached costs one unit's check, not the page's.
// Unit u is one AEAD message, built as XChaCha20-Poly1305 is: under the
// subkey HChaCha20(key, nonce[0, 16)), with the IETF nonce le32(u) followed by
// nonce[16, 24), over the caller's associated data followed by le32(u).

#include <array>
#include <cstddef>
#include <cstdint>

namespace files {

inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;

using PageKey = std::array<unsigned char, 32>;
using Salt = std::array<unsigned char, 16>;
using OwnerCheck = std::array<unsigned char, 16>;

class Cipher {
public:
    static constexpr std::size_t kMaxUnits = 128;  // of one area
    static constexpr std::size_t kMaxText = 4096;  // of one area
    static constexpr std::size_t kMinUnit = 16;
    static constexpr std::size_t kMaxAd = 128;
    // libsodium's ChaCha20 runs eight blocks at once from 512 bytes on (four
    // from 256); a shorter text, what is left past those runs and every
    // message's Poly1305 key each cost a block computed alone, as dear as a
    // run. Data pages are sealed in units of at least this size
    // (record_file.hpp), so that a page is a few messages of wide runs.
    static constexpr std::size_t kWideText = 512;

    static constexpr std::size_t units(std::size_t size, std::size_t unit) {
        return (size + unit - 1) / unit;
    }
    static constexpr std::size_t sealed_size(std::size_t size, std::size_t unit) {
        return kNonceBytes + size + kTagBytes * units(size, unit);
    }
    // The most text a sealed area of `room` bytes holds in units of `unit`.
    static constexpr std::size_t text_room(std::size_t room, std::size_t unit) {
        const std::size_t avail = room - kNonceBytes, whole = avail / (unit + kTagBytes),
                          rest = avail % (unit + kTagBytes);
        return whole * unit + (rest > kTagBytes ? rest - kTagBytes : 0);
    }

    Cipher() = default;
    // plain: pages are stored as they are (benchmarks of the engine alone).
    explicit Cipher(const PageKey& key, bool plain = false);

    // out receives sealed_size(size, unit) bytes. REQUIRES here and below:
    // 0 < size <= kMaxText, unit >= kMinUnit, units(size, unit) <= kMaxUnits,
    // ad_size <= kMaxAd.
    void seal(const unsigned char* ad, std::size_t ad_size, const unsigned char* plain,
              std::size_t size, std::size_t unit, unsigned char* out) const;

    // Opening in pieces: keystream() from the area's nonce, then open() of
    // the units wanted, in any order, each once. With a plain cipher every
    // unit opens as it is.
    struct Keystream {  // the area's subkey and IETF nonce (unit index zero)
        PageKey key{};
        std::array<unsigned char, 12> nonce{};
    };
    Keystream keystream(const unsigned char* sealed) const;
    // Authenticates units [first, end) of the area (sealed_size(size, unit)
    // bytes) and deciphers them in place. False, leaving them as they were,
    // when one of them, its tag or the associated data was altered, or the
    // key differs.
    bool open(const Keystream& stream, const unsigned char* ad, std::size_t ad_size,
              unsigned char* sealed, std::size_t size, std::size_t unit, std::size_t first,
              std::size_t end) const;
    bool plain() const { return plain_; }

private:
    PageKey key_{};
    bool plain_ = false;
    // the subkeys of the nonces seen last, by the nonces' first 16 bytes,
    // which all nonces of one writing process share: one per station that
    // wrote the pages read
    struct Subkey {
        std::array<unsigned char, 16> of{};
        PageKey key{};
    };
    mutable std::array<Subkey, 16> subkeys_{};
    mutable std::size_t subkeys_known_ = 0, oldest_subkey_ = 0;
};

// The tag (kTagBytes) of XChaCha20-Poly1305 (IETF) over an empty message
// with `ad` as associated data, under `key` and the 24-byte `nonce`: a MAC
// of libsodium's construction (the journal's), computed as the units are.
void aead_tag(const PageKey& key, const unsigned char* nonce, const unsigned char* ad,
              std::size_t ad_size, unsigned char* tag);

// Random bytes from the system's generator.
void random_bytes(void* out, std::size_t size);
// kNonceBytes no call of any process gave before (the seals' nonces: 16
// random bytes drawn once per process, then a counter), without a system
// call each: for values that must only never repeat.
void fresh_nonce(unsigned char* out);

// A keyed 64-bit checksum (journal records): fast, not cryptographic.
std::uint64_t digest64(const void* data, std::size_t size, std::uint64_t key);

}  // namespace files
