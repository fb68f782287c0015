// A page that is not the one its place holds is refused, whatever its bytes.

#include <gtest/gtest.h>

#include <fstream>

#include "runtime/files/integrity.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

constexpr std::streamoff kPage = 4096;

// Page 3's bytes, as sealed, copied over page 2 of the same data file: the
// page is authentic, but not page 2.
TEST(Damage, APageCopiedOverAnotherOfTheSameFileIsRefused) {
    TempDir dir;
    {
        set_sync_commits(false);
        auto s = fresh_station(dir);
        for (int i = 0; i < 250; ++i) s->add("r" + std::to_string(i));
        set_sync_commits(true);
    }
    // 250 records in order over four pages: each page holds 63 to 83 of them
    ASSERT_EQ(std::filesystem::file_size(dir / "T.DAT"), 5 * kPage);
    const std::int32_t on_page_2 = 100;
    {
        std::fstream data(dir / "T.DAT", std::ios::in | std::ios::out | std::ios::binary);
        std::string page(kPage, '\0');
        data.seekg(3 * kPage).read(page.data(), kPage);
        data.seekp(2 * kPage).write(page.data(), kPage);
    }
    Station s(dir / "T.DAT");
    SHARE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    EXPECT_TRUE(stops_fatally([&] { GET(s.file, on_page_2); }, kDamaged)) << s.name_text();
    EXPECT_FALSE(check_integrity(test_decl(dir / "T.DAT")).empty());
}

}  // namespace
}  // namespace files::testing
