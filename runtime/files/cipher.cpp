#include "runtime/files/cipher.hpp"

#include <openssl/evp.h>
#include <pthread.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/files/bytes.hpp"

namespace files {
namespace {

void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();  // no safe way on without a random generator
}

// Nonces: 16 random bytes drawn once per process, then a counter, taken by
// any thread (a large commit seals its pages on several). A forked child
// draws its own, so no two writers ever share a nonce: the child's fork
// handler makes the next nonce draw them.
struct NonceBase {
    std::mutex drawing;
    unsigned char bytes[16];
    std::atomic<bool> drawn{false};
    std::atomic<std::uint64_t> counter{0};
};
NonceBase nonce_base;
const bool nonce_watch = [] {
    ::pthread_atfork(nullptr, nullptr, [] { nonce_base.drawn.store(false); });
    return true;
}();

void next_nonce(unsigned char* out) {
    if (!nonce_base.drawn.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(nonce_base.drawing);
        if (!nonce_base.drawn.load()) {
            randombytes_buf(nonce_base.bytes, sizeof nonce_base.bytes);
            nonce_base.counter.store(0);
            nonce_base.drawn.store(true, std::memory_order_release);
        }
    }
    const std::uint64_t counter = ++nonce_base.counter;
    std::memcpy(out, nonce_base.bytes, sizeof nonce_base.bytes);
    std::memcpy(out + sizeof nonce_base.bytes, &counter, sizeof counter);
}

// What the scratch space of one area is made for (the REQUIRES of cipher.hpp).
[[maybe_unused]] bool within_bounds(std::size_t size, std::size_t unit, std::size_t ad_size) {
    return size > 0 && size <= Cipher::kMaxText && unit >= Cipher::kMinUnit &&
           Cipher::units(size, unit) <= Cipher::kMaxUnits && ad_size <= Cipher::kMaxAd;
}

// Asks for the cache lines of [from, from + size) ahead of their use.
void prefetch(const unsigned char* from, std::size_t size) {
    for (std::size_t at = 0; at < size; at += 64) __builtin_prefetch(from + at);
    __builtin_prefetch(from + size - 1);
}

// Each unit is one ChaCha20-Poly1305 (IETF, RFC 8439) message. libsodium's
// and OpenSSL's are the one algorithm, byte for byte, so every station reads
// what any other wrote, whichever computed it. OpenSSL runs vector code as
// wide as the processor has, which pays from about 600 bytes of text on (a
// 4056-byte key page opened in 1.9 µs against libsodium's 3.9, a 856-byte
// header 1.1 against 1.6 here); below that its set-up costs more than it
// saves (a 516-byte unit: 0.96 against 0.81), and libsodium takes them.
constexpr std::size_t kOpensslFrom = 600;

class Aead {
public:
    Aead() : ctx_(EVP_CIPHER_CTX_new()) {
        if (!ctx_ ||
            EVP_CipherInit_ex(ctx_, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr, 1) != 1)
            std::abort();  // no safe way on without the cipher
    }
    ~Aead() { EVP_CIPHER_CTX_free(ctx_); }
    Aead(const Aead&) = delete;
    Aead& operator=(const Aead&) = delete;

    void seal(const unsigned char* key, const unsigned char* nonce, const unsigned char* ad,
              std::size_t ad_size, const unsigned char* plain, std::size_t size, unsigned char* out,
              unsigned char* tag) {
        int n = 0;
        unsigned char none[1];  // the output of an empty message
        if (size == 0) out = none;
        if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, key, nonce, 1) != 1 ||
            EVP_CipherUpdate(ctx_, nullptr, &n, ad, static_cast<int>(ad_size)) != 1 ||
            (size != 0 && EVP_CipherUpdate(ctx_, out, &n, plain, static_cast<int>(size)) != 1) ||
            EVP_CipherFinal_ex(ctx_, out + n, &n) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagBytes), tag) != 1)
            std::abort();
    }
    // Deciphers into out; false, out then undefined, when the tag does not check.
    bool open(const unsigned char* key, const unsigned char* nonce, const unsigned char* ad,
              std::size_t ad_size, const unsigned char* sealed, std::size_t size,
              const unsigned char* tag, unsigned char* out) {
        if (size < kOpensslFrom)
            return crypto_aead_chacha20poly1305_ietf_decrypt_detached(
                       out, nullptr, sealed, size, tag, ad, ad_size, nonce, key) == 0;
        int n = 0;
        if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, key, nonce, 0) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagBytes),
                                const_cast<unsigned char*>(tag)) != 1 ||
            EVP_CipherUpdate(ctx_, nullptr, &n, ad, static_cast<int>(ad_size)) != 1 ||
            EVP_CipherUpdate(ctx_, out, &n, sealed, static_cast<int>(size)) != 1)
            std::abort();
        return EVP_CipherFinal_ex(ctx_, out + n, &n) == 1;
    }

private:
    EVP_CIPHER_CTX* ctx_;
};

Aead& aead() {
    thread_local Aead one;
    return one;
}

// A unit's associated data and nonce: the area's, with the unit's index.
class UnitPlace {
public:
    UnitPlace(const Cipher::Keystream& stream, const unsigned char* ad, std::size_t ad_size)
        : nonce_(stream.nonce), ad_size_(ad_size + 4) {
        if (ad_size != 0) std::memcpy(ad_, ad, ad_size);
    }
    void at(std::size_t u) {
        put32(nonce_.data(), static_cast<std::uint32_t>(u));
        put32(ad_ + ad_size_ - 4, static_cast<std::uint32_t>(u));
    }
    const unsigned char* nonce() const { return nonce_.data(); }
    const unsigned char* ad() const { return ad_; }
    std::size_t ad_size() const { return ad_size_; }

private:
    std::array<unsigned char, 12> nonce_;
    unsigned char ad_[Cipher::kMaxAd + 4];
    std::size_t ad_size_;
};

}  // namespace

Cipher::Cipher(const PageKey& key, bool plain) : key_(key), plain_(plain) {
    ensure_sodium();
}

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
    UnitPlace place(stream, ad, ad_size);
    for (std::size_t u = 0; u < n; ++u) {
        place.at(u);
        aead().seal(stream.key.data(), place.nonce(), place.ad(), place.ad_size(), plain + u * unit,
                    std::min(unit, size - u * unit), text + u * unit, tags + u * kTagBytes);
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
    if (plain_ || first == end) return true;
    unit = std::min(unit, size);
    unsigned char* text = sealed + kNonceBytes;
    const unsigned char* tags = text + size;
    const std::size_t run = std::min(end * unit, size) - first * unit;
    // the units of a page cached a while ago may have left the processor's
    // caches: fetched while libsodium computes the first Poly1305 key
    prefetch(text + first * unit, run);
    prefetch(tags + first * kTagBytes, (end - first) * kTagBytes);
    // Deciphered aside, so that a unit failing leaves the run as it was:
    // libsodium checks a tag before it deciphers, but clears its output when
    // the tag fails. (Checking every unit first and opening them in place
    // after would pay for Poly1305 twice; the copy costs far less.)
    unsigned char opened[kMaxText];
    UnitPlace place(stream, ad, ad_size);
    for (std::size_t u = first; u < end; ++u) {
        place.at(u);
        if (!aead().open(stream.key.data(), place.nonce(), place.ad(), place.ad_size(),
                         text + u * unit, std::min(unit, size - u * unit), tags + u * kTagBytes,
                         opened + (u - first) * unit))
            return false;
    }
    std::memcpy(text + first * unit, opened, run);
    return true;
}

void aead_tag(const PageKey& key, const unsigned char* nonce, const unsigned char* ad,
              std::size_t ad_size, unsigned char* tag) {
    ensure_sodium();
    // XChaCha20: the IETF message under HChaCha20(key, nonce[0, 16)) with
    // the nonce 0^4 || nonce[16, 24)
    PageKey subkey;
    crypto_core_hchacha20(subkey.data(), nonce, key.data(), nullptr);
    unsigned char ietf[12] = {};
    std::memcpy(ietf + 4, nonce + 16, 8);
    aead().seal(subkey.data(), ietf, ad, ad_size, nullptr, 0, nullptr, tag);
    sodium_memzero(subkey.data(), subkey.size());
}

void random_bytes(void* out, std::size_t size) {
    ensure_sodium();
    randombytes_buf(out, size);
}

void fresh_nonce(unsigned char* out) {
    ensure_sodium();
    next_nonce(out);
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
