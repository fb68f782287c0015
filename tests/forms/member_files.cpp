/*
 * Lets the form tests fill, read and position LX_CUST. The helpers share one global record buffer,
 * CST::RECORD: add() writes from it, members() reads through it, and prepare() leaves it as the
 * form's input. So prepare() has to come after other helpers that touch the buffer.
 */
#include "tests/forms/member_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/globals.hpp"

namespace forms_test {

MemberFile::MemberFile() {
    files::CREATE(LX_CUST);
    EXPECT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
    files::CLOSE(LX_CUST);
    files::SHARE(LX_CUST);
    EXPECT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
}

MemberFile::~MemberFile() {
    files::CLOSE(LX_CUST);
}

CST::Record member(std::string_view user_name, std::string_view full_name, std::string_view address,
                   std::int64_t phone) {
    CST::Record r{};
    data::put_text(r.USRNAM, user_name);
    data::put_text(r.FULLNAM, full_name);
    data::put_text(r.ADDR, address);
    r.PHONE.set(phone);
    return r;
}

std::int32_t add(const CST::Record& record) {
    CST::RECORD = record;
    files::ADD(LX_CUST);
    EXPECT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
    return files::POINTER(LX_CUST);
}

std::vector<CST::Record> members() {
    std::vector<CST::Record> all;
    files::SET(CST::NAME);
    // Each NEXT overwrites CST::RECORD, so the record is copied out before the following read; the
    // first nonzero code ends the list.
    for (;;) {
        files::NEXT(LX_CUST);
        if (files::ERROR_CODE() != 0) break;
        all.push_back(CST::RECORD);
    }
    return all;
}

void prepare(int request, std::int32_t number) {
    if (request == action::kInsert) {
        CST::clear();
        // Leaves no current record, so no zero error code is expected here.
        files::GET(LX_CUST, 0);
    } else {
        files::GET(LX_CUST, number);
        EXPECT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
    }
    ACTION = static_cast<std::int16_t>(request);
}

}  // namespace forms_test
