// A sealed area opened in pieces: any order of units gives the plain text
// back, each unit refuses exactly the damage that touches it, and every unit
// is a message libsodium's own AEAD opens.

#include "runtime/files/cipher.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace files::testing {
namespace {

const PageKey kKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

struct Sealed {
    std::size_t unit = 0;
    std::vector<unsigned char> ad, plain, sealed;
    std::size_t size() const { return plain.size(); }
    std::size_t units() const { return Cipher::units(size(), unit); }
};

Sealed seal_random(const Cipher& c, std::size_t ad_size, std::size_t size, std::size_t unit,
                   unsigned seed) {
    std::mt19937 rng(seed);
    Sealed s;
    s.unit = unit;
    s.ad.resize(ad_size);
    s.plain.resize(size);
    for (auto& b : s.ad) b = static_cast<unsigned char>(rng());
    for (auto& b : s.plain) b = static_cast<unsigned char>(rng());
    s.sealed.resize(Cipher::sealed_size(size, unit));
    c.seal(s.ad.data(), s.ad.size(), s.plain.data(), size, unit, s.sealed.data());
    return s;
}

bool open_units(const Cipher& c, Sealed& s, std::size_t first, std::size_t end) {
    return c.open(c.keystream(s.sealed.data()), s.ad.data(), s.ad.size(), s.sealed.data(), s.size(),
                  s.unit, first, end);
}

// Which units of the area open, each tried on its own.
std::vector<bool> units_opening(const Cipher& c, const Sealed& s) {
    std::vector<bool> ok;
    for (std::size_t u = 0; u < s.units(); ++u) {
        Sealed t = s;
        ok.push_back(open_units(c, t, u, u + 1));
    }
    return ok;
}

TEST(Cipher, TextRoomIsTheMostThatFits) {
    for (std::size_t room : {4096u, 4096u - 128}) {
        for (std::size_t unit : {29u, 52u, 86u, 122u, 256u, 4096u}) {
            SCOPED_TRACE("room " + std::to_string(room) + ", unit " + std::to_string(unit));
            std::size_t text = Cipher::text_room(room, unit);
            EXPECT_LE(Cipher::sealed_size(text, unit), room);
            EXPECT_GT(Cipher::sealed_size(text + 1, unit), room);
            EXPECT_LE(Cipher::units(text, unit), Cipher::kMaxUnits);
        }
    }
    EXPECT_EQ(Cipher::sealed_size(256, 256), 24u + 256 + 16);
    EXPECT_EQ(Cipher::sealed_size(257, 256), 24u + 257 + 32);
}

TEST(Cipher, UnitsOpenInAnyOrderToThePlainText) {
    const Cipher c(kKey);
    // units of loan and member pages (516, 610), of single slots (86, 52),
    // none of them whole keystream blocks; of 256 bytes, a unit larger than
    // the text; associated data of a page (24), of a header page (128), and
    // odd sizes
    const struct {
        std::size_t ad, size, unit;
    } cases[] = {{24, 3944, 516}, {24, 3960, 610}, {128, 3704, 256}, {24, 3432, 86}, {24, 3112, 52},
                 {7, 65, 256},    {0, 300, 4096},  {24, 1, 86},      {5, 1100, 100}};
    unsigned seed = 1;
    for (const auto& k : cases) {
        SCOPED_TRACE("ad " + std::to_string(k.ad) + ", size " + std::to_string(k.size) + ", unit " +
                     std::to_string(k.unit));
        Sealed s = seal_random(c, k.ad, k.size, k.unit, seed++);
        const unsigned char* text = s.sealed.data() + kNonceBytes;
        // enciphered (a text of a byte or two may come out as it went in)
        if (k.size >= 16) {
            EXPECT_FALSE(std::equal(text, text + k.size, s.plain.begin()));
        }
        // runs of one to three units, opened in a shuffled order
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t u = 0, len = 1; u < s.units(); u += len, len = len % 3 + 1)
            runs.push_back({u, std::min(u + len, s.units())});
        std::shuffle(runs.begin(), runs.end(), std::mt19937(seed));
        for (auto [first, end] : runs) ASSERT_TRUE(open_units(c, s, first, end));
        EXPECT_TRUE(std::equal(text, text + k.size, s.plain.begin()));
    }
}

TEST(Cipher, EachUnitRefusesTheDamageThatTouchesIt) {
    const Cipher c(kKey);
    const std::size_t size = 3432, unit = 86;  // 39 whole units and one of 78 bytes
    const Sealed s = seal_random(c, 24, size, unit, 9);
    const std::size_t n = s.units(), tags = kNonceBytes + size;
    ASSERT_EQ(n, 40u);
    const std::vector<bool> all(n, true), none(n, false);
    auto all_but = [&](std::size_t u) {
        std::vector<bool> v = all;
        v[u] = false;
        return v;
    };
    struct Case {
        const char* what;
        bool ad;  // flip in the associated data, else in the sealed bytes
        std::size_t at;
        std::vector<bool> opening;
    };
    const Case cases[] = {
        {"nonce, random part", false, 3, none},
        {"nonce, counter part", false, 20, none},
        {"first byte of text", false, kNonceBytes, all_but(0)},
        {"last byte of unit 2", false, kNonceBytes + 3 * unit - 1, all_but(2)},
        {"first byte of unit 3", false, kNonceBytes + 3 * unit, all_but(3)},
        {"last byte of text", false, kNonceBytes + size - 1, all_but(39)},
        {"tag of unit 0", false, tags, all_but(0)},
        {"tag of the last unit", false, tags + 39 * kTagBytes + 15, all_but(39)},
        {"associated data", true, 23, none},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Sealed t = s;
        (k.ad ? t.ad : t.sealed)[k.at] ^= 0x80;
        EXPECT_EQ(units_opening(c, t), k.opening);
    }
    {
        SCOPED_TRACE("two units swapped with their tags");
        Sealed t = s;
        auto text = [&](std::size_t u) {
            return t.sealed.begin() + static_cast<long>(kNonceBytes + u * unit);
        };
        auto tag = [&](std::size_t u) {
            return t.sealed.begin() + static_cast<long>(tags + u * kTagBytes);
        };
        std::swap_ranges(text(1), text(2), text(4));
        std::swap_ranges(tag(1), tag(2), tag(4));
        std::vector<bool> want = all;
        want[1] = want[4] = false;
        EXPECT_EQ(units_opening(c, t), want);
    }
    {
        SCOPED_TRACE("a run with one damaged unit is left as it was");
        Sealed t = s;
        t.sealed[kNonceBytes + 6 * unit] ^= 1;
        const auto before = t.sealed;
        EXPECT_FALSE(open_units(c, t, 5, 8));
        EXPECT_EQ(t.sealed, before);
    }
    PageKey other = kKey;
    other[31] ^= 1;
    EXPECT_EQ(units_opening(Cipher(other), s), none);
}

// Unit u of an area is libsodium's ChaCha20-Poly1305 (IETF) under the
// subkey HChaCha20(key, nonce[0, 16)), with nonce le32(u) + nonce[16, 24)
// and associated data ad + le32(u): another tool opens every unit from that
// description, and an area of one unit (page 0, key pages) is
// XChaCha20-Poly1305 itself.
TEST(Cipher, EveryUnitIsLibsodiumsOwnAead) {
    const Cipher c(kKey);
    for (std::size_t unit : {86u, 516u, 4096u}) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        const std::size_t size = Cipher::text_room(4096, unit);
        const Sealed s = seal_random(c, 24, size, unit, 5);
        const unsigned char* nonce = s.sealed.data();
        const unsigned char* text = nonce + kNonceBytes;
        const unsigned char* tags = text + size;
        unsigned char subkey[32];
        crypto_core_hchacha20(subkey, nonce, kKey.data(), nullptr);
        for (std::size_t u = 0; u < s.units(); ++u) {
            const std::size_t len = std::min(unit, size - u * unit);
            unsigned char ietf_nonce[12] = {static_cast<unsigned char>(u)};
            std::memcpy(ietf_nonce + 4, nonce + 16, 8);
            std::vector<unsigned char> ad = s.ad;
            ad.insert(ad.end(), {static_cast<unsigned char>(u), 0, 0, 0});
            std::vector<unsigned char> plain(len);
            ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt_detached(
                          plain.data(), nullptr, text + u * unit, len, tags + u * kTagBytes,
                          ad.data(), ad.size(), ietf_nonce, subkey),
                      0)
                << "unit " << u;
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(),
                                   s.plain.begin() + static_cast<long>(u * unit)))
                << "unit " << u;
        }
        if (s.units() == 1) {
            std::vector<unsigned char> ad = s.ad, plain(size);
            ad.insert(ad.end(), 4, 0);
            ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                          plain.data(), nullptr, text, size, tags, ad.data(), ad.size(), nonce,
                          kKey.data()),
                      0);
            EXPECT_EQ(plain, s.plain);
        }
    }
}

// The journal's tags are libsodium's XChaCha20-Poly1305 of an empty message
// with the part as associated data.
TEST(Cipher, AnAeadTagIsLibsodiumsXChaChaOfAnEmptyMessage) {
    for (std::size_t size : {0u, 40u, 4104u}) {
        std::vector<unsigned char> ad(size);
        for (std::size_t i = 0; i < size; ++i) ad[i] = static_cast<unsigned char>(i * 7 + 1);
        unsigned char nonce[24];
        for (unsigned i = 0; i < 24; ++i) nonce[i] = static_cast<unsigned char>(200 + i);
        unsigned char tag[kTagBytes], want[kTagBytes];
        aead_tag(kKey, nonce, ad.data(), ad.size(), tag);
        unsigned long long got = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(want, &got, nullptr, 0, ad.data(), ad.size(),
                                                   nullptr, nonce, kKey.data());
        ASSERT_EQ(got, kTagBytes);
        EXPECT_TRUE(std::equal(tag, tag + kTagBytes, want)) << size << " bytes";
    }
}

TEST(Cipher, PlainCipherHandsTheTextOverAsItIs) {
    const Cipher c(kKey, true);
    Sealed s = seal_random(c, 24, 300, 86, 4);
    const unsigned char* text = s.sealed.data() + kNonceBytes;
    EXPECT_TRUE(std::equal(text, text + 300, s.plain.begin()));
    s.sealed[kNonceBytes + 7] ^= 1;  // nothing is checked
    EXPECT_EQ(units_opening(c, s), std::vector<bool>(4, true));
    ASSERT_TRUE(open_units(c, s, 0, 4));
    EXPECT_EQ(text[100], s.plain[100]);
}

}  // namespace
}  // namespace files::testing
