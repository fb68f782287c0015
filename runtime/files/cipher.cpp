#include "runtime/files/cipher.hpp"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace files {
namespace {

void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();  // no safe way on without a random generator
}

// Nonces: 16 random bytes drawn once per process, then a counter. A forked
// child draws its own, so no two writers ever share a nonce.
void next_nonce(unsigned char* out) {
    static pid_t owner = 0;
    static unsigned char base[16];
    static std::uint64_t counter = 0;
    pid_t now = ::getpid();
    if (now != owner) {
        randombytes_buf(base, sizeof base);
        counter = 0;
        owner = now;
    }
    ++counter;
    std::memcpy(out, base, sizeof base);
    std::memcpy(out + sizeof base, &counter, sizeof counter);
}

constexpr std::string_view kKeyContext = "LOANDEX page key";
constexpr std::string_view kCheckContext = "LOANDEX owner check";

}  // namespace

Cipher::Cipher(std::string_view owner, const Salt& salt, bool plain) : plain_(plain) {
    ensure_sodium();
    crypto_generichash_state st;
    crypto_generichash_init(&st, salt.data(), salt.size(), key_.size());
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(kKeyContext.data()),
                              kKeyContext.size());
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(owner.data()),
                              owner.size());
    crypto_generichash_final(&st, key_.data(), key_.size());
}

OwnerCheck Cipher::owner_check() const {
    OwnerCheck check{};
    crypto_generichash(check.data(), check.size(),
                       reinterpret_cast<const unsigned char*>(kCheckContext.data()),
                       kCheckContext.size(), key_.data(), key_.size());
    return check;
}

// The construction: XChaCha20's subkey from HChaCha20 over the nonce's first
// 16 bytes and its last 8 bytes as the ChaCha20 nonce. Each unit owns a run
// of keystream blocks: the first is its one-time Poly1305 key, the others
// encipher its text; its tag is Poly1305 over the associated data and the
// unit's ciphertext, each padded to 16 bytes, then both lengths (as in the
// IETF AEAD). Distinct one-time keys bind every tag to its unit.
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kMaxAd = Cipher::kMaxAd;
// ChaCha20 runs several blocks at once from four blocks on: a shorter request
// is cheaper made four blocks long
constexpr std::size_t kWideBlocks = 4;
static_assert(Cipher::kShortUnit + kBlock == kWideBlocks * kBlock);
// the keystream of every unit of an area at most: per unit a key block, and
// its text in whole blocks (a unit is at most the text, so n units of b
// bytes need 64 n + n (b + 63) bytes, and n b < 2 kMaxText)
constexpr std::size_t kMaxStream = 2 * Cipher::kMaxText + 2 * Cipher::kMaxUnits * kBlock;
const unsigned char kZeros[kMaxStream] = {};

std::size_t blocks_per_unit(std::size_t unit) {
    return 1 + (unit + kBlock - 1) / kBlock;
}

void put_le64(unsigned char* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// One Poly1305 call over the message laid out whole: what the calls per part
// would cost again is most of the work for a unit of a hundred bytes.
void unit_tag(const unsigned char* one_time_key, const unsigned char* ad, std::size_t ad_size,
              const unsigned char* text, std::size_t size, unsigned char* tag) {
    unsigned char message[kMaxAd + 16 + Cipher::kMaxText + 16 + 16];
    const std::size_t ad_padded = (ad_size + 15) / 16 * 16, text_padded = (size + 15) / 16 * 16;
    if (ad_size != 0) std::memcpy(message, ad, ad_size);
    std::memset(message + ad_size, 0, ad_padded - ad_size);
    std::memcpy(message + ad_padded, text, size);
    std::memset(message + ad_padded + size, 0, text_padded - size);
    unsigned char* lengths = message + ad_padded + text_padded;
    put_le64(lengths, ad_size);
    put_le64(lengths + 8, size);
    crypto_onetimeauth_poly1305(tag, message, ad_padded + text_padded + 16, one_time_key);
}

// The keystream of units [first, end) into out: blocks_per_unit(unit) blocks each.
void unit_streams(const Cipher::Keystream& s, std::size_t unit, std::size_t first, std::size_t end,
                  unsigned char* out) {
    const std::size_t per = blocks_per_unit(unit);
    const std::size_t blocks = std::max((end - first) * per, kWideBlocks);
    crypto_stream_chacha20_ietf_xor_ic(out, kZeros, blocks * kBlock, s.nonce.data(),
                                       static_cast<std::uint32_t>(first * per), s.key.data());
}

// out = in ^ stream, by words (out may be in)
// What the scratch space of one area is made for (the REQUIRES of cipher.hpp).
[[maybe_unused]] bool within_bounds(std::size_t size, std::size_t unit, std::size_t ad_size) {
    return size <= Cipher::kMaxText && unit >= Cipher::kMinUnit &&
           Cipher::units(size, unit) <= Cipher::kMaxUnits && ad_size <= Cipher::kMaxAd;
}

void xor_stream(unsigned char* out, const unsigned char* in, const unsigned char* stream,
                std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, in + i, 8);
        std::memcpy(&b, stream + i, 8);
        a ^= b;
        std::memcpy(out + i, &a, 8);
    }
    for (; i < size; ++i) out[i] = in[i] ^ stream[i];
}

}  // namespace

void Cipher::seal(const unsigned char* ad, std::size_t ad_size, const unsigned char* plain,
                  std::size_t size, std::size_t unit, unsigned char* out) const {
    assert(within_bounds(size, unit, ad_size));
    unit = std::min(unit, size);  // a larger unit is the whole text
    unsigned char* text = out + kNonceBytes;
    unsigned char* tags = text + size;
    const std::size_t n = units(size, unit);
    if (plain_) {
        std::memcpy(text, plain, size);
        std::memset(out, 0, kNonceBytes);
        std::memset(tags, 0, n * kTagBytes);
        return;
    }
    next_nonce(out);
    const Keystream stream = keystream(out);
    const std::size_t per = blocks_per_unit(unit) * kBlock;
    unsigned char streams[kMaxStream];
    unit_streams(stream, unit, 0, n, streams);
    for (std::size_t u = 0; u < n; ++u) {
        const std::size_t len = std::min(unit, size - u * unit);
        xor_stream(text + u * unit, plain + u * unit, streams + u * per + kBlock, len);
        unit_tag(streams + u * per, ad, ad_size, text + u * unit, len, tags + u * kTagBytes);
    }
}

Cipher::Keystream Cipher::keystream(const unsigned char* sealed) const {
    Keystream stream;
    if (plain_) return stream;
    const Subkey* known = nullptr;
    for (std::size_t i = 0; i < subkeys_known_ && !known; ++i)
        if (std::memcmp(subkeys_[i].of.data(), sealed, 16) == 0) known = &subkeys_[i];
    if (!known) {
        std::size_t i = subkeys_known_ < subkeys_.size() ? subkeys_known_++
                                                         : oldest_subkey_++ % subkeys_.size();
        crypto_core_hchacha20(subkeys_[i].key.data(), sealed, key_.data(), nullptr);
        std::memcpy(subkeys_[i].of.data(), sealed, 16);
        known = &subkeys_[i];
    }
    stream.key = known->key;
    std::memcpy(stream.nonce.data() + 4, sealed + 16, 8);
    return stream;
}

bool Cipher::open(const Keystream& stream, const unsigned char* ad, std::size_t ad_size,
                  unsigned char* sealed, std::size_t size, std::size_t unit, std::size_t first,
                  std::size_t end) const {
    assert(within_bounds(size, unit, ad_size) && first <= end && end <= units(size, unit));
    if (plain_) return true;
    unit = std::min(unit, size);
    unsigned char* text = sealed + kNonceBytes;
    const unsigned char* tags = text + size;
    const std::size_t per = blocks_per_unit(unit) * kBlock;
    unsigned char streams[kMaxStream];
    unit_streams(stream, unit, first, end, streams);
    bool sound = true;
    for (std::size_t u = first; u < end && sound; ++u) {
        unsigned char tag[kTagBytes];
        unit_tag(streams + (u - first) * per, ad, ad_size, text + u * unit,
                 std::min(unit, size - u * unit), tag);
        sound = crypto_verify_16(tag, tags + u * kTagBytes) == 0;
    }
    if (sound)
        for (std::size_t u = first; u < end; ++u)
            xor_stream(text + u * unit, text + u * unit, streams + (u - first) * per + kBlock,
                       std::min(unit, size - u * unit));
    return sound;
}

void random_bytes(void* out, std::size_t size) {
    ensure_sodium();
    randombytes_buf(out, size);
}

std::uint64_t digest64(const void* data, std::size_t size, std::uint64_t key) {
    // A fast keyed mix (not a MAC): it tells whole journal records of this
    // commit from torn or stale ones.
    constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t h = key ^ (size * k1);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h ^= w * k2;
        h = (h << 31 | h >> 33) * k1;
    }
    for (; i < size; ++i) h = (h ^ p[i]) * k1;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k1;
    return h ^ (h >> 32);
}

}  // namespace files
