/*
 * Gives each test an empty station in its own directory, puts members into the member file and
 * looks them up there, and reads text back from recorded frames. The member helpers work through
 * the shared CST record buffer, so each call overwrites what it held.
 */
#include "tests/app/harness.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "data/fields.hpp"
#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "tests/support/club.hpp"

namespace app_test {

void DataDirTest::SetUp() {
    scratch_.emplace("app", test_support::ScratchDir::Enter::kYes);
    test_support::fresh_station();
}

void DataDirTest::TearDown() {
    // Resets the station while the scratch directory still exists; destroying scratch_ comes last.
    test_support::fresh_station();
    scratch_.reset();
}

void DataDirTest::add_members(std::initializer_list<std::string_view> names) {
    files::SHARE(LX_CUST);
    if (files::ERROR_CODE() == files::kFileNotFound) files::CREATE(LX_CUST);
    ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
    for (auto name : names) {
        // Clearing first keeps the tail of a longer previous name out of a shorter one.
        CST::clear();
        std::memcpy(CST::USRNAM, name.data(), std::min(name.size(), sizeof CST::USRNAM));
        files::ADD(LX_CUST);
        // A failed assertion leaves only this function; the calling test carries on.
        ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
    }
    files::CLOSE(LX_CUST);
    CST::clear();
}

bool DataDirTest::has_member(std::string_view name) {
    CST::clear();
    std::memcpy(CST::USRNAM, name.data(), std::min(name.size(), sizeof CST::USRNAM));
    files::GET(LX_CUST, CST::NAME);
    std::string padded(name);
    // Pads or cuts to the field width, so an overlong name matches by its leading bytes.
    padded.resize(sizeof CST::USRNAM, ' ');
    return files::ERROR_CODE() == 0 && std::string_view(CST::USRNAM, sizeof CST::USRNAM) == padded;
}

std::string cells(const term::Frame& frame, int row, int col, int count) {
    std::string text = term::render_row(frame, row);
    // Glyphs are UTF-8 of various lengths: walk to the column first.
    std::size_t pos = 0;
    auto skip = [&](int n) {
        for (int i = 0; i < n && pos < text.size(); ++i) {
            ++pos;
            // Continuation bytes are 10xxxxxx. In "│Да", skipping one glyph moves pos to 3, the
            // next to 5.
            while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
                ++pos;
        }
    };
    skip(col);
    const std::size_t start = pos;
    skip(count);
    // Past the row's end this is shorter or empty; start never exceeds the size.
    return text.substr(start, pos - start);
}

bool shows(const term::Frame& frame, std::string_view utf8) {
    for (int row = 0; row < term::kRows; ++row)
        if (term::render_row(frame, row).find(utf8) != std::string::npos) return true;
    return false;
}

}  // namespace app_test
