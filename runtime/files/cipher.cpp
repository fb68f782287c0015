#include "runtime/files/cipher.hpp"

#include <sodium.h>
#include <unistd.h>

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

void Cipher::seal(const unsigned char* ad, std::size_t ad_size, const unsigned char* plain,
                  std::size_t size, unsigned char* out) const {
    if (plain_) {
        std::memset(out, 0, kNonceBytes);
        std::memcpy(out + kNonceBytes, plain, size);
        std::memset(out + kNonceBytes + size, 0, kTagBytes);
        return;
    }
    next_nonce(out);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + kNonceBytes, &written, plain, size, ad,
                                               ad_size, nullptr, out, key_.data());
}

bool Cipher::open(const unsigned char* ad, std::size_t ad_size, const unsigned char* sealed,
                  std::size_t size, unsigned char* plain) const {
    if (plain_) {
        std::memcpy(plain, sealed + kNonceBytes, size);
        return true;
    }
    unsigned long long got = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &got, nullptr, sealed + kNonceBytes,
                                                      size + kTagBytes, ad, ad_size, sealed,
                                                      key_.data()) == 0 &&
           got == size;
}

// The construction of XChaCha20-Poly1305 (IETF), taken apart: the subkey
// from HChaCha20 over the nonce's first 16 bytes, the one-time Poly1305 key
// from keystream block 0, the text from block 1 on.
bool Cipher::check(const unsigned char* ad, std::size_t ad_size, const unsigned char* sealed,
                   std::size_t size, unsigned char* text, Keystream* stream) const {
    const unsigned char* body = sealed + kNonceBytes;
    if (plain_) {
        if (text != body) std::memcpy(text, body, size);
        return true;
    }
    // one writer's nonces share their first 16 bytes, and so the subkey
    if (!subkey_known_ || std::memcmp(subkey_of_.data(), sealed, 16) != 0) {
        crypto_core_hchacha20(subkey_.data(), sealed, key_.data(), nullptr);
        std::memcpy(subkey_of_.data(), sealed, 16);
        subkey_known_ = true;
    }
    stream->key = subkey_;
    stream->nonce.fill(0);
    std::memcpy(stream->nonce.data() + 4, sealed + 16, 8);
    unsigned char block0[64];
    crypto_stream_chacha20_ietf(block0, sizeof block0, stream->nonce.data(), stream->key.data());
    crypto_onetimeauth_poly1305_state st;
    crypto_onetimeauth_poly1305_init(&st, block0);
    sodium_memzero(block0, sizeof block0);
    static const unsigned char zeros[16] = {};
    unsigned char lengths[16];
    auto put_le64 = [&](unsigned char* at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put_le64(lengths, ad_size);
    put_le64(lengths + 8, size);
    crypto_onetimeauth_poly1305_update(&st, ad, ad_size);
    crypto_onetimeauth_poly1305_update(&st, zeros, (16 - ad_size % 16) % 16);
    crypto_onetimeauth_poly1305_update(&st, body, size);
    crypto_onetimeauth_poly1305_update(&st, zeros, (16 - size % 16) % 16);
    crypto_onetimeauth_poly1305_update(&st, lengths, sizeof lengths);
    unsigned char tag[kTagBytes];
    crypto_onetimeauth_poly1305_final(&st, tag);
    if (crypto_verify_16(tag, body + size) != 0) return false;
    if (text != body) std::memcpy(text, body, size);
    return true;
}

void Cipher::decipher(const Keystream& stream, unsigned char* text, std::size_t from,
                      std::size_t size) const {
    if (plain_) return;
    crypto_stream_chacha20_ietf_xor_ic(text + from, text + from, size, stream.nonce.data(),
                                       static_cast<std::uint32_t>(1 + from / kBlock),
                                       stream.key.data());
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
