/*
 * Checks how numbers are stored in the record buffers and that clearing a buffer wipes it. The
 * number tests compare both the raw bytes and the value read back, since a matching pair of set
 * and get could hide a wrong layout. The buffer tests work on the global member and loan records,
 * which other code in the process shares, so they fill or clear them before looking.
 */
#include "data/fields.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"

namespace {

TEST(Decimal7, PackedForms) {
    struct Case {
        std::int64_t value;
        std::array<unsigned char, 4> bytes;
        std::int64_t reads_back;
    };
    // The first half-byte holds the sign, 0 or D, and the other seven hold one decimal digit each,
    // so -5 is D0 00 00 05. INT64_MIN is here because it has no positive counterpart in 64 bits;
    // its digits end in 4775808.
    const Case cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}, 0},
        {1234567, {0x01, 0x23, 0x45, 0x67}, 1234567},
        {9999999, {0x09, 0x99, 0x99, 0x99}, 9999999},
        {5, {0x00, 0x00, 0x00, 0x05}, 5},
        {-5, {0xD0, 0x00, 0x00, 0x05}, -5},
        {10'000'000, {0x00, 0x00, 0x00, 0x00}, 0},  // keeps the last seven digits
        {12'345'678, {0x02, 0x34, 0x56, 0x78}, 2345678},
        {-10'000'000, {0x00, 0x00, 0x00, 0x00}, 0},       // no negative zero
        {INT64_MIN, {0xD4, 0x77, 0x58, 0x08}, -4775808},  // its last seven digits
    };
    for (const auto& c : cases) {
        data::Decimal7 d;
        d.set(c.value);
        EXPECT_EQ(d.bytes, c.bytes) << c.value;
        EXPECT_EQ(d.get(), c.reads_back) << c.value;
    }
}

TEST(Decimal7, DamagedDigitReadsAsZero) {
    data::Decimal7 d;
    // The last byte holds the digits 1 and F. F is no decimal digit and counts as 0, while the 1
    // keeps its place as the tens: 10.
    d.bytes = {0x00, 0x00, 0x00, 0x1F};
    EXPECT_EQ(d.get(), 10);
}

TEST(Long, LittleEndianSigned) {
    data::Long l;
    l.set(-2);
    EXPECT_EQ(l.bytes, (std::array<unsigned char, 4>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(l.get(), -2);
    l.set(0x01020304);
    EXPECT_EQ(l.bytes, (std::array<unsigned char, 4>{4, 3, 2, 1}));
}

// A list clears the buffer before its form adds a record: nothing of the
// record shown before may stay in any field, the texts must read blank (as
// the form's required-field check sees them) and the numbers zero.
TEST(Buffers, ClearLeavesNothingOfThePreviousRecord) {
    // 'x' is neither a blank nor zero, so a byte that clear() misses shows up in leftovers(),
    // which lists its offset.
    auto fill = [](auto& record) {
        std::memset(reinterpret_cast<unsigned char*>(&record), 'x', sizeof record);
    };
    auto leftovers = [](const auto& record) {
        const auto* raw = reinterpret_cast<const unsigned char*>(&record);
        std::string at;
        for (std::size_t i = 0; i < sizeof record; ++i) {
            if (raw[i] != ' ' && raw[i] != 0) at += std::to_string(i) + " ";
        }
        return at;
    };
    auto blank = [](const auto& text) {
        return std::string(text, sizeof text) == std::string(sizeof text, ' ');
    };

    fill(CST::RECORD);
    CST::clear();
    EXPECT_EQ(leftovers(CST::RECORD), "") << "bytes of the previous member";
    EXPECT_TRUE(blank(CST::USRNAM) && blank(CST::FULLNAM) && blank(CST::ADDR));
    EXPECT_EQ(CST::PHONE.get(), 0);

    fill(DAT::RECORD);
    DAT::clear();
    EXPECT_EQ(leftovers(DAT::RECORD), "") << "bytes of the previous loan";
    EXPECT_TRUE(blank(DAT::SUBJ) && blank(DAT::OWNER) && blank(DAT::USER));
    EXPECT_EQ(DAT::BEGTIME.get(), 0);
    EXPECT_EQ(DAT::ENDTIME.get(), 0);
}

TEST(Buffers, FieldsAreViewsOfTheOneBuffer) {
    CST::clear();
    CST::PHONE.set(42);
    // Byte 93 is the last of the packed number: 42 is stored as the digits 4 and 2, hence 0x42 and
    // not the binary 0x2A.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&CST::RECORD)[93], 0x42);
    EXPECT_EQ(LX_CUST.buffer(), reinterpret_cast<unsigned char*>(&CST::RECORD));
    EXPECT_EQ(LX_DATA.buffer(), reinterpret_cast<unsigned char*>(&DAT::RECORD));
    CST::clear();
}

}  // namespace
