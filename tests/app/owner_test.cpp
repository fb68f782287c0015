// LOANDEX_OWNER: the forms it may take in each codeset, refused before the
// terminal is taken when it takes none of them; one secret whatever codeset
// a station types it in, sets keyed by the bytes typed still opening; and
// the files a passphrase makes, whose plain header holds nothing a guess can
// be tested against faster than one Argon2id evaluation.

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

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/e2e/pty_harness.hpp"
#include "tests/support/locales.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRule = "exactly 4 characters or a passphrase of at least 12";

// Each case names the codeset it is typed in as nl_langinfo(CODESET) names
// it; a refusal names the codeset it was read in.
TEST(OwnerSetting, FormsAcceptedAndRefused) {
    const struct {
        const char* what;
        std::string value;
        const char* codeset;
        const char* fault;  // nullptr: accepted
    } cases[] = {
        {"identifier", "RTWP", "UTF-8", nullptr},
        {"Cyrillic identifier: 4 code points in 8 bytes", "ключ", "UTF-8", nullptr},
        {"the same bytes in CP866: 8 characters", "ключ", "IBM866", "has 8 characters"},
        {"Cyrillic identifier in CP866", "\xAA\xAB\xEE\xE7", "IBM866", nullptr},
        {"Cyrillic identifier in KOI8-R", "\xCB\xCC\xC0\xDE", "KOI8-R", nullptr},
        {"Cyrillic identifier in CP1251", "\xEA\xEB\xFE\xF7", "CP1251", nullptr},
        {"two bytes a character in GB18030", "\xA7\xDC\xA7\xDD\xA7\xF0\xA7\xE9", "GB18030",
         nullptr},
        {"the C locale's ASCII counts as UTF-8", "ключ", "ANSI_X3.4-1968", nullptr},
        {"a codeset iconv does not know counts as UTF-8", "ключ", "NO-SUCH-CODESET", nullptr},
        {"passphrase of 12", "twelve chars", "UTF-8", nullptr},
        {"passphrase of 12 code points", "двенадцать б", "UTF-8", nullptr},
        {"U+FFFD is a character",
         "ab\xEF\xBF\xBD"
         "d",
         "UTF-8", nullptr},
        {"set but empty", "", "UTF-8", "set but empty"},
        {"set but empty in KOI8-R", "", "KOI8-R", "set but empty"},
        {"3 characters", "abc", "UTF-8", "has 3 characters"},
        {"3 code points in 6 bytes", "абв", "UTF-8", "has 3 characters"},
        {"5 characters", "abcde", "UTF-8", "has 5 characters"},
        {"11 characters", "eleven char", "UTF-8", "has 11 characters"},
        {"11 characters in CP1251", "\xEE\xE4\xE8\xED\xED\xE0\xE4\xF6\xE0\xF2\xFC", "CP1251",
         "has 11 characters"},
        {"a control byte",
         "ab\x01"
         "d",
         "UTF-8", "not a printable character (a control character)"},
        {"a tab", "abc\t", "UTF-8", "not a printable character"},
        {"DEL", "abc\x7F", "UTF-8", "not a printable character"},
        {"a C1 control character",
         "ab\xC2\x9B"
         "d",
         "UTF-8", "not a printable character"},
        {"a control byte in CP866",
         "ab\x1B"
         "d",
         "IBM866", "not a printable character"},
        {"a control byte in KOI8-R",
         "\xCB\xCC\x1B"
         "d",
         "KOI8-R", "not a printable character"},
        {"DEL in CP1251", "\xEA\xEB\x7F\xF7", "CP1251", "not a printable character"},
        {"in ISO-8859-5 0x9B is a C1 control", "\xDA\xDB\x9B\xEE", "ISO-8859-5",
         "not a printable character"},
        {"invalid UTF-8", "ab\xFF\xFE", "UTF-8", "bytes that are no character of UTF-8"},
        {"invalid UTF-8 under the C locale", "ab\xFF\xFE", "ANSI_X3.4-1968",
         "bytes that are no character of UTF-8"},
        {"a lone continuation byte", "abc\x9B", "UTF-8", "no character of UTF-8"},
        {"an overlong form",
         "\xC0\x80"
         "abc",
         "UTF-8", "no character of UTF-8"},
        {"a surrogate",
         "\xED\xA0\x80"
         "abc",
         "UTF-8", "no character of UTF-8"},
        {"a truncated sequence", "abc\xD0", "UTF-8", "no character of UTF-8"},
        {"0x98 is no character of CP1251", "\xEA\xEB\x98\xF7", "CP1251",
         "bytes that are no character of CP1251"},
        {"a GB18030 character cut short", "\xA7\xDC\xA7\xDD\xA7\xF0\xA7", "GB18030",
         "bytes that are no character of GB18030"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> fault = data::owner_setting_fault(c.value, c.codeset);
        EXPECT_EQ(data::owner_secret(c.value, c.codeset).has_value(), !c.fault);
        if (!c.fault) {
            EXPECT_EQ(fault, std::nullopt);
            continue;
        }
        ASSERT_TRUE(fault);
        EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
        EXPECT_NE(fault->find(kRule), std::string::npos) << *fault;
        const bool utf8 =
            c.codeset == std::string("UTF-8") || c.codeset == std::string("ANSI_X3.4-1968");
        const std::string named = std::string("codeset (") + (utf8 ? "UTF-8" : c.codeset) + ").";
        EXPECT_NE(fault->find(named), std::string::npos) << *fault;
    }
}

// The secret as the files take it is its text, whatever codeset typed it.
TEST(OwnerSetting, TheSameSecretTypedInEachCodesetIsOneText) {
    for (const test_support::Typed& typed : test_support::kPassphraseTyped) {
        SCOPED_TRACE(typed.charmap);
        EXPECT_EQ(data::owner_secret(typed.bytes, typed.charmap), test_support::kPassphrase);
    }
    EXPECT_EQ(data::owner_secret("\xA7\xD7\xA7\xDD\xA7\xDC\xA7\xD1 \xA7\xE5 "
                                 "\xA7\xDC\xA7\xDD\xA7\xE5\xA7\xD2\xA7\xD1",
                                 "GB18030"),
              test_support::kPassphrase);
    // the UTF-8 bytes typed under KOI8-R are 24 other characters
    const std::optional<std::string> koi8 = data::owner_secret(test_support::kPassphrase, "KOI8-R");
    ASSERT_TRUE(koi8);
    EXPECT_NE(*koi8, test_support::kPassphrase);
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

// The settings of a station under the locale ru_RU.<charmap> made in locpath
// (C.UTF-8 for "C.UTF-8"), typing `value` as LOANDEX_OWNER.
e2e::Options station_under(const fs::path& dir, const std::string& locpath,
                           const std::string& charmap, const std::string& value) {
    e2e::Options o = owner_is(dir, value);
    o.env.emplace_back("LOCPATH", locpath);
    o.env.emplace_back("LC_ALL", charmap == "C.UTF-8" ? charmap : "ru_RU." + charmap);
    return o;
}

const std::vector<std::string> kCharmaps = {"IBM866", "KOI8-R", "CP1251"};

constexpr const char* kNoLocaledef =
    "localedef is not installed: no locale of CP866, KOI8-R or CP1251 can be made";

TEST(OwnerSetting, UnderEachCodesetTheProgramRefusesWhatIsNoPrintableCharacterOfItNamingIt) {
    const std::optional<std::string> locpath = test_support::russian_locales(kCharmaps);
    if (!locpath) GTEST_SKIP() << kNoLocaledef;
    test_support::ScratchDir dir("owner");
    const struct {
        const char* charmap;
        std::string value;
        const char* said;
    } cases[] = {
        {"IBM866", "\xAA\xAB\x1B\xE7", "holds a byte that is not a printable character"},
        {"KOI8-R", "\xCB\xCC\x7F\xDE", "holds a byte that is not a printable character"},
        {"CP1251", "\xEA\xEB\x1F\xF7", "holds a byte that is not a printable character"},
        {"CP1251", "\xEA\xEB\x98\xF7", "holds bytes that are no character of CP1251"},
        {"KOI8-R", "\xCB\xCC\xC0", "has 3 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.charmap) + ": " + c.said);
        e2e::PtyProgram p(e2e::loandex_binary(),
                          station_under(dir.path(), *locpath, c.charmap, c.value));
        EXPECT_EQ(p.wait_exit(), 1) << p.dump();
        EXPECT_NE(p.output().find(std::string("loandex: LOANDEX_OWNER ") + c.said),
                  std::string::npos)
            << p.dump();
        EXPECT_NE(p.output().find(std::string("codeset (") + c.charmap + ")."), std::string::npos)
            << p.dump();
        EXPECT_EQ(p.output().find('\x1b'), std::string::npos) << "the terminal was set up";
        EXPECT_TRUE(fs::is_empty(dir.path())) << "files were made";
    }
}

// Whether a station under the charmap's locale typing `value` gets to the
// name prompt (drawn in the codeset's own bytes, `prompt`) and leaves with
// F10; otherwise the report it ends with.
std::string station_starts(const fs::path& dir, const std::string& locpath,
                           const std::string& charmap, const std::string& value,
                           const std::string& prompt) {
    e2e::PtyProgram p(e2e::loandex_binary(), station_under(dir, locpath, charmap, value));
    const bool prompted = p.wait_for(
        [&](const e2e::PtyProgram& q) {
            return q.output().find(prompt) != std::string::npos ||
                   q.output().find("WRONG OWNER") != std::string::npos;
        },
        "the name prompt or a report");
    if (!prompted || p.output().find(prompt) == std::string::npos) {
        p.wait_exit();
        const std::size_t at = p.output().rfind("loandex: ");
        return at == std::string::npos ? p.dump() : p.output().substr(at);
    }
    p.send_key("F10");
    const std::optional<int> code = p.wait_exit();
    return code == 0 ? "started" : "ended with " + testing::PrintToString(code) + "\n" + p.dump();
}

// "Меня зовут" as each codeset draws it.
std::string prompt_in(const std::string& charmap) {
    if (charmap == "IBM866") return std::string("Меня зовут"_cp);
    if (charmap == "KOI8-R") return "\xED\xC5\xCE\xD1 \xDA\xCF\xD7\xD5\xD4";
    if (charmap == "CP1251") return "\xCC\xE5\xED\xFF \xE7\xEE\xE2\xF3\xF2";
    return "Меня зовут";
}

// A club whose stations use different locales: the set made under UTF-8
// opens with the same secret typed at a station of each codeset (whose
// bytes, taken as they are, would be another secret).
TEST(OwnerSetting, ASetMadeUnderUtf8OpensWithTheSameSecretTypedUnderEachCodeset) {
    const std::optional<std::string> locpath = test_support::russian_locales(kCharmaps);
    if (!locpath) GTEST_SKIP() << kNoLocaledef;
    test_support::ScratchDir dir("owner");
    ASSERT_EQ(station_starts(dir.path(), *locpath, "C.UTF-8", test_support::kPassphrase,
                             prompt_in("UTF-8")),
              "started");
    ASSERT_TRUE(fs::exists(dir.path() / "LX_DATA.DAT"));
    for (const test_support::Typed& typed : test_support::kPassphraseTyped) {
        if (typed.charmap == std::string("UTF-8")) continue;
        SCOPED_TRACE(typed.charmap);
        EXPECT_EQ(station_starts(dir.path(), *locpath, typed.charmap, typed.bytes,
                                 prompt_in(typed.charmap)),
                  "started");
    }
}

// An earlier release keyed the files by the secret's bytes as typed: a set
// made so under CP866 still opens there with those bytes. Under another
// codeset it is another owner's until a rekey to the same secret moves it.
TEST(OwnerSetting, ASetKeyedByTheBytesTypedUnderCp866StillOpens) {
    const std::optional<std::string> locpath = test_support::russian_locales(kCharmaps);
    if (!locpath) GTEST_SKIP() << kNoLocaledef;
    test_support::ScratchDir dir("owner");
    const std::string& cp866_bytes = test_support::passphrase_in("IBM866");
    for (const files::File* declared : {&LX_CUST, &LX_DATA}) {
        files::FileDecl decl = declared->decl();
        decl.file_name = (dir.path() / decl.file_name).string();
        decl.owner = cp866_bytes;
        decl.owner_as_given.clear();
        std::vector<unsigned char> record(decl.record_length);
        files::File file(decl, record.data());
        files::CREATE(file);
        ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        files::CLOSE(file);
    }
    EXPECT_EQ(station_starts(dir.path(), *locpath, "IBM866", cp866_bytes, prompt_in("IBM866")),
              "started");
    EXPECT_NE(station_starts(dir.path(), *locpath, "KOI8-R", test_support::passphrase_in("KOI8-R"),
                             prompt_in("KOI8-R"))
                  .find("WRONG OWNER IDENTIFIER"),
              std::string::npos);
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
