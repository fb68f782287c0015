// Opening a sealed area in pieces agrees with opening it whole, and refuses
// exactly what opening whole refuses.

#include "runtime/files/cipher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace files::testing {
namespace {

const Salt kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

struct Sealed {
    std::vector<unsigned char> ad, plain, sealed;
};

Sealed seal_random(const Cipher& c, std::size_t ad_size, std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Sealed s;
    s.ad.resize(ad_size);
    s.plain.resize(size);
    for (auto& b : s.ad) b = static_cast<unsigned char>(rng());
    for (auto& b : s.plain) b = static_cast<unsigned char>(rng());
    s.sealed.resize(size + kSealOverhead);
    c.seal(s.ad.data(), s.ad.size(), s.plain.data(), size, s.sealed.data());
    return s;
}

TEST(CipherInPieces, DeciphersAnyOrderOfBlocksToThePlainText) {
    const Cipher c("TEST", kSalt);
    // sizes around block edges and the two page payloads; associated data of
    // a page (24) and of a header page (128), and one not a multiple of 16
    const struct {
        std::size_t ad, size;
    } cases[] = {{24, 4056}, {128, 3928}, {24, 1}, {24, 63}, {24, 64}, {7, 65}, {0, 200}};
    unsigned seed = 1;
    for (const auto& k : cases) {
        SCOPED_TRACE("ad " + std::to_string(k.ad) + ", size " + std::to_string(k.size));
        Sealed s = seal_random(c, k.ad, k.size, seed++);
        std::vector<unsigned char> whole(k.size);
        ASSERT_TRUE(c.open(s.ad.data(), k.ad, s.sealed.data(), k.size, whole.data()));
        std::vector<unsigned char> text(k.size);
        Cipher::Keystream ks;
        ASSERT_TRUE(c.check(s.ad.data(), k.ad, s.sealed.data(), k.size, text.data(), &ks));
        // runs of one to three blocks, deciphered in a shuffled order
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t at = 0, len = 1; at < k.size;
             at += len * Cipher::kBlock, len = len % 3 + 1)
            runs.push_back({at, std::min(len * Cipher::kBlock, k.size - at)});
        std::shuffle(runs.begin(), runs.end(), std::mt19937(seed));
        for (auto [at, len] : runs) c.decipher(ks, text.data(), at, len);
        EXPECT_EQ(text, s.plain);
        EXPECT_EQ(whole, s.plain);
        // in place, where the ciphertext lies in the sealed bytes
        std::vector<unsigned char> in_place = s.sealed;
        unsigned char* body = in_place.data() + kNonceBytes;
        ASSERT_TRUE(c.check(s.ad.data(), k.ad, in_place.data(), k.size, body, &ks));
        for (auto [at, len] : runs) c.decipher(ks, body, at, len);
        EXPECT_TRUE(std::equal(body, body + k.size, s.plain.begin()));
    }
}

TEST(CipherInPieces, RefusesWhatOpeningWholeRefuses) {
    const Cipher c("TEST", kSalt);
    const Sealed s = seal_random(c, 24, 4056, 9);
    struct Case {
        const char* what;
        bool ad;  // flip in the associated data, else in the sealed bytes
        std::size_t at;
    };
    const Case cases[] = {
        {"nonce, random part", false, 3}, {"nonce, counter part", false, 20},
        {"first block", false, 24},       {"last byte of text", false, 24 + 4055},
        {"tag", false, 24 + 4056 + 15},   {"associated data", true, 23},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Sealed t = s;
        (k.ad ? t.ad : t.sealed)[k.at] ^= 0x80;
        std::vector<unsigned char> out(4056);
        Cipher::Keystream ks;
        EXPECT_FALSE(c.open(t.ad.data(), 24, t.sealed.data(), 4056, out.data()));
        EXPECT_FALSE(c.check(t.ad.data(), 24, t.sealed.data(), 4056, out.data(), &ks));
    }
    Cipher other("TEST", Salt{});
    std::vector<unsigned char> out(4056);
    Cipher::Keystream ks;
    EXPECT_FALSE(other.check(s.ad.data(), 24, s.sealed.data(), 4056, out.data(), &ks));
}

TEST(CipherInPieces, PlainCipherHandsTheTextOverAsItIs) {
    const Cipher c("TEST", kSalt, true);
    const Sealed s = seal_random(c, 24, 300, 4);
    std::vector<unsigned char> text(300);
    Cipher::Keystream ks;
    ASSERT_TRUE(c.check(s.ad.data(), 24, s.sealed.data(), 300, text.data(), &ks));
    EXPECT_EQ(text, s.plain);
    c.decipher(ks, text.data(), 64, 64);
    EXPECT_EQ(text, s.plain);
}

}  // namespace
}  // namespace files::testing
