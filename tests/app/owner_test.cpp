// LOANDEX_OWNER: the forms it may take, refused before the terminal is
// taken when it takes none of them, and the files a passphrase makes, whose
// plain header holds nothing a guess can be tested against faster than one
// Argon2id evaluation.

#include "data/owner.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRule = "exactly 4 characters or a passphrase of at least 12";

TEST(OwnerSetting, FormsAcceptedAndRefused) {
    const struct {
        const char* what;
        std::string value;
        bool cp866;
        const char* fault;  // nullptr: accepted
    } cases[] = {
        {"identifier", "RTWP", false, nullptr},
        {"Cyrillic identifier: 4 code points in 8 bytes", "ключ", false, nullptr},
        {"the same bytes in CP866: 8 characters", "ключ", true, "has 8 characters"},
        {"Cyrillic identifier in CP866", "\xAA\xAB\xEE\xE7", true, nullptr},
        {"passphrase of 12", "twelve chars", false, nullptr},
        {"passphrase of 12 code points", "двенадцать б", false, nullptr},
        {"U+FFFD is a character",
         "ab\xEF\xBF\xBD"
         "d",
         false, nullptr},
        {"set but empty", "", false, "set but empty"},
        {"3 characters", "abc", false, "has 3 characters"},
        {"3 code points in 6 bytes", "абв", false, "has 3 characters"},
        {"5 characters", "abcde", false, "has 5 characters"},
        {"11 characters", "eleven char", false, "has 11 characters"},
        {"a control byte",
         "ab\x01"
         "d",
         false, "not a printable character"},
        {"a tab", "abc\t", false, "not a printable character"},
        {"DEL", "abc\x7F", false, "not a printable character"},
        {"a C1 control character",
         "ab\xC2\x9B"
         "d",
         false, "not a printable character"},
        {"a control byte in CP866",
         "ab\x1B"
         "d",
         true, "not a printable character"},
        {"invalid UTF-8", "ab\xFF\xFE", false, "not a printable character"},
        {"a lone continuation byte", "abc\x9B", false, "not a printable character"},
        {"an overlong form",
         "\xC0\x80"
         "abc",
         false, "not a printable character"},
        {"a surrogate",
         "\xED\xA0\x80"
         "abc",
         false, "not a printable character"},
        {"a truncated sequence", "abc\xD0", false, "not a printable character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> fault = data::owner_setting_fault(c.value, c.cp866);
        if (!c.fault) {
            EXPECT_EQ(fault, std::nullopt);
            continue;
        }
        ASSERT_TRUE(fault);
        EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
        EXPECT_NE(fault->find(kRule), std::string::npos) << *fault;
        EXPECT_NE(fault->find(c.cp866 ? "(CP866)" : "(UTF-8)"), std::string::npos) << *fault;
    }
}

e2e::Options owner_is(const fs::path& dir, const std::string& value) {
    e2e::Options o;
    o.cwd = dir.string();
    o.env = {{"LOANDEX_OWNER", value}};
    return o;
}

TEST(OwnerSetting, TheProgramRefusesEachRefusedFormBeforeTakingTheTerminal) {
    test_support::ScratchDir dir("owner");
    for (const std::string value : {"", "abc", "абв", "abcde", "eleven char",
                                    "ab\x01"
                                    "d",
                                    "ab\xFF\xFE"}) {
        SCOPED_TRACE(value);
        e2e::PtyProgram p(e2e::loandex_binary(), owner_is(dir.path(), value));
        EXPECT_EQ(p.wait_exit(), 1) << p.dump();
        EXPECT_NE(p.output().find("loandex: LOANDEX_OWNER"), std::string::npos) << p.dump();
        EXPECT_NE(p.output().find(kRule), std::string::npos) << p.dump();
        EXPECT_EQ(p.output().find('\x1b'), std::string::npos) << "the terminal was set up";
        EXPECT_TRUE(fs::is_empty(dir.path())) << "files were made";
    }
}

std::vector<unsigned char> first_bytes(const fs::path& file, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes(n);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    EXPECT_EQ(static_cast<std::size_t>(in.gcount()), n) << file;
    return bytes;
}

std::uint64_t le(const std::vector<unsigned char>& b, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
    return v;
}

// The program makes its files with a passphrase at libsodium's interactive
// limits at least. Their plain header, byte by byte: the magic, version 3,
// the file index, the random set id, the salt, the owner check, the change
// counter, the page size, the flags, the commit mark, the epoch, the key
// derivation and its cost, zeros. The owner check is a subkey of the
// Argon2id output (so is the page key: page 0 opens under the other
// subkey), so a guess costs one Argon2id evaluation whichever it is tried
// against. Another identifier is refused with the fatal report.
TEST(OwnerSetting, APassphraseMakesFilesThatOnlyItOpens) {
    test_support::ScratchDir dir("owner");
    const std::string passphrase = "зима близко, ночь темна";
    {
        e2e::PtyProgram p(e2e::loandex_binary(), owner_is(dir.path(), passphrase));
        ASSERT_TRUE(p.wait_for_text("Меня зовут"));
        p.send_key("F10");
        ASSERT_EQ(p.wait_exit(), 0) << p.dump();
    }
    const std::vector<unsigned char> page = first_bytes(dir.path() / "LX_CUST.DAT", 4096);
    const std::vector<unsigned char> prefix(page.begin(), page.begin() + 128);
    EXPECT_EQ(std::string(prefix.begin(), prefix.begin() + 8), "LOANDEX\x1A");
    EXPECT_EQ(le(prefix, 8, 4), 5u) << "format version";
    EXPECT_EQ(le(prefix, 12, 4), 0u) << "file index";
    EXPECT_EQ(le(prefix, 72, 4), 4096u) << "page size";
    EXPECT_EQ(le(prefix, 76, 4), 0u) << "flags";
    EXPECT_EQ(le(prefix, 80, 8), 0u) << "commit mark and zeros";
    EXPECT_EQ(le(prefix, 96, 4), unsigned{crypto_pwhash_ALG_ARGON2ID13}) << "key derivation";
    const std::uint64_t passes = le(prefix, 100, 4), memory = le(prefix, 104, 8);
    EXPECT_GE(passes, crypto_pwhash_OPSLIMIT_INTERACTIVE);
    EXPECT_GE(memory, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    EXPECT_EQ(le(prefix, 112, 8) | le(prefix, 120, 8), 0u) << "zeros";

    unsigned char master[32];
    ASSERT_EQ(crypto_pwhash(master, sizeof master, passphrase.data(), passphrase.size(),
                            prefix.data() + 32, passes, memory, crypto_pwhash_ALG_ARGON2ID13),
              0);
    const char context[8] = {'L', 'O', 'A', 'N', 'D', 'E', 'X', '3'};
    unsigned char check[16], page_key[32];
    crypto_kdf_derive_from_key(check, sizeof check, 2, context, master);
    crypto_kdf_derive_from_key(page_key, sizeof page_key, 1, context, master);
    EXPECT_EQ(std::memcmp(check, prefix.data() + 48, 16), 0) << "owner check";
    // Page 0's body: XChaCha20-Poly1305 over the prefix as it stands without
    // the commit mark and the epoch, then the unit's index 0.
    std::vector<unsigned char> ad = prefix;
    std::fill(ad.begin() + 80, ad.begin() + 96, 0);
    ad.insert(ad.end(), 4, 0);
    const std::size_t body = 896 - 24 - 16;
    std::vector<unsigned char> plain(body);
    EXPECT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                  plain.data(), nullptr, page.data() + 128 + 24, body,
                  page.data() + 128 + 24 + body, ad.data(), ad.size(), page.data() + 128, page_key),
              0);
    // the loan file, made beside it, shares the salt and cost: one derivation
    const std::vector<unsigned char> loans = first_bytes(dir.path() / "LX_DATA.DAT", 128);
    EXPECT_TRUE(std::equal(loans.begin() + 32, loans.begin() + 48, prefix.begin() + 32));
    EXPECT_TRUE(std::equal(loans.begin() + 96, loans.begin() + 112, prefix.begin() + 96));

    e2e::PtyProgram other(e2e::loandex_binary(), owner_is(dir.path(), "ключ"));
    EXPECT_EQ(other.wait_exit(), 1) << other.dump();
    EXPECT_NE(other.output().find("WRONG OWNER IDENTIFIER"), std::string::npos) << other.dump();
}

}  // namespace
