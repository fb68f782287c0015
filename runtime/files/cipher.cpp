#include "runtime/files/cipher.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace files {
namespace {

void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();  // no safe way on without a random generator
}

constexpr std::string_view kKeyContext = "LOANDEX page key";
constexpr std::string_view kCheckContext = "LOANDEX owner check";

}  // namespace

Cipher::Cipher(std::string_view owner, const Salt& salt) {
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
    randombytes_buf(out, kNonceBytes);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + kNonceBytes, &written, plain, size, ad,
                                               ad_size, nullptr, out, key_.data());
}

bool Cipher::open(const unsigned char* ad, std::size_t ad_size, const unsigned char* sealed,
                  std::size_t size, unsigned char* plain) const {
    unsigned long long got = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &got, nullptr, sealed + kNonceBytes,
                                                      size + kTagBytes, ad, ad_size, sealed,
                                                      key_.data()) == 0 &&
           got == size;
}

void random_bytes(void* out, std::size_t size) {
    ensure_sodium();
    randombytes_buf(out, size);
}

std::uint64_t digest64(const void* data, std::size_t size, std::uint64_t key) {
    unsigned char k[16] = {};
    std::memcpy(k, &key, sizeof key);
    unsigned char out[8];
    crypto_generichash(out, sizeof out, static_cast<const unsigned char*>(data), size, k, sizeof k);
    std::uint64_t v;
    std::memcpy(&v, out, sizeof v);
    return v;
}

}  // namespace files
