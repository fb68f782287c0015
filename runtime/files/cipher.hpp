#pragma once
// Page scrambling: XChaCha20-Poly1305 with a fresh nonce per write and
// the page's place (file set, file, page number) as associated data, so a page
// can neither be read without the key nor moved to another place unnoticed.
// The key comes from the owner identifier and the file set's random salt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace files {

inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kSealOverhead = kNonceBytes + kTagBytes;

using Salt = std::array<unsigned char, 16>;
using OwnerCheck = std::array<unsigned char, 16>;

class Cipher {
public:
    Cipher() = default;
    // plain: pages are stored as they are (benchmarks of the engine alone).
    Cipher(std::string_view owner, const Salt& salt, bool plain = false);

    // A value stored in plain beside the salt: equal only for the same owner.
    OwnerCheck owner_check() const;

    // out receives nonce, ciphertext and tag: size + kSealOverhead bytes.
    void seal(const unsigned char* ad, std::size_t ad_size, const unsigned char* plain,
              std::size_t size, unsigned char* out) const;
    // REQUIRES: sealed holds size + kSealOverhead bytes. False when the
    // sealed bytes or the associated data were altered, or the key differs.
    bool open(const unsigned char* ad, std::size_t ad_size, const unsigned char* sealed,
              std::size_t size, unsigned char* plain) const;

    // Opening in pieces, for pages of which an operation needs a few bytes:
    // check() authenticates the whole sealed area as open() does and copies
    // its ciphertext to `text` (size bytes; it may be the ciphertext's own
    // place in `sealed`) still enciphered; decipher() then
    // turns any run of kBlock-aligned blocks of `text` into plain text in place.
    // With a plain cipher `text` is the plain text already.
    static constexpr std::size_t kBlock = 64;
    struct Keystream {
        std::array<unsigned char, 32> key{};
        std::array<unsigned char, 12> nonce{};
    };
    bool check(const unsigned char* ad, std::size_t ad_size, const unsigned char* sealed,
               std::size_t size, unsigned char* text, Keystream* stream) const;
    // REQUIRES: from is a multiple of kBlock; [from, from + size) lies in the
    // area and has not been deciphered yet.
    void decipher(const Keystream& stream, unsigned char* text, std::size_t from,
                  std::size_t size) const;
    bool plain() const { return plain_; }

private:
    std::array<unsigned char, 32> key_{};
    bool plain_ = false;
    // the subkey of the last nonce checked, by the nonce's first 16 bytes
    mutable std::array<unsigned char, 16> subkey_of_{};
    mutable std::array<unsigned char, 32> subkey_{};
    mutable bool subkey_known_ = false;
};

// Random bytes from the system's generator.
void random_bytes(void* out, std::size_t size);

// A keyed 64-bit checksum (journal records): fast, not cryptographic.
std::uint64_t digest64(const void* data, std::size_t size, std::uint64_t key);

}  // namespace files
