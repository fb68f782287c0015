/*
 * Builds a club's two data files from given records, reads them back and resets the shared state
 * between tests. The file services work on global files with global record buffers, so a record is
 * copied into the buffer before each ADD and out of it after each NEXT. Making and reading switch
 * the current directory to the club's for the length of the call, and blank the buffers once they
 * have succeeded.
 */
#include "tests/support/club.hpp"

#include <stdexcept>

#include "data/fields.hpp"
#include "data/globals.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/text/cp866.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Turns the error code of the last operation into an exception, so it must come straight after
// that operation, before another one changes the code.
void must(files::File& file, const char* what) {
    if (files::ERROR_CODE() != 0)
        throw std::runtime_error(file.decl().label + ": " + what + " " +
                                 std::string(files::ERROR_TEXT()));
}

template <std::size_t N>
void put(char (&field)[N], std::string_view utf8) {
    data::put_text(field, cp866::from_utf8(utf8));
}

template <class Record>
void create_with(files::File& file, Record& buffer, const std::vector<Record>& records) {
    files::CREATE(file);
    must(file, "CREATE");
    for (const Record& r : records) {
        // ADD takes the record from the file's own buffer, so `buffer` must be the one that
        // belongs to `file`.
        buffer = r;
        files::ADD(file);
        must(file, "ADD");
    }
    files::CLOSE(file);
}

template <class Record>
std::vector<Record> all_of(const fs::path& dir, files::File& file, Record& buffer) {
    InDir in(dir);
    files::SHARE(file);
    // A set that could only be opened read-only is good enough here, as nothing is written.
    if (files::ERROR_CODE() != 0 && files::ERROR_CODE() != files::kOpenedReadOnly) {
        // Copied first, so that the report does not depend on what CLOSE leaves behind.
        const std::string text(files::ERROR_TEXT());
        files::CLOSE(file);
        throw std::runtime_error(file.decl().label + ": SHARE " + text);
    }
    std::vector<Record> records;
    files::SET(files::Key(file, 0));
    for (files::NEXT(file); files::ERROR_CODE() == 0; files::NEXT(file)) records.push_back(buffer);
    // Any error code ends the loop, but only kRecordNotAvailable means the end of the set; without
    // this check a failed read would pass for a shorter list.
    const bool to_the_end = files::ERROR_CODE() == files::kRecordNotAvailable;
    const std::string text(files::ERROR_TEXT());
    files::CLOSE(file);
    if (!to_the_end) throw std::runtime_error(file.decl().label + ": NEXT " + text);
    return records;
}

}  // namespace

CST::Record member(std::string_view user, std::string_view full_name, std::string_view address,
                   std::int64_t phone) {
    CST::Record r{};
    put(r.USRNAM, user);
    put(r.FULLNAM, full_name);
    put(r.ADDR, address);
    r.PHONE.set(phone);
    return r;
}

DAT::Record loan(std::string_view thing, std::string_view owner, std::string_view user,
                 std::int32_t began, std::int32_t due) {
    DAT::Record r{};
    put(r.SUBJ, thing);
    put(r.OWNER, owner);
    put(r.USER, user);
    r.BEGTIME.set(began);
    r.ENDTIME.set(due);
    return r;
}

void make_club(const fs::path& dir, const std::vector<CST::Record>& members,
               const std::vector<DAT::Record>& loans) {
    InDir in(dir);
    files::set_sync_commits(false);
    try {
        create_with(LX_CUST, CST::RECORD, members);
        create_with(LX_DATA, DAT::RECORD, loans);
    } catch (...) {
        // Both files are closed while the club's directory is still current, whichever set failed,
        // and syncing is restored before the error goes on.
        files::CLOSE(LX_CUST);
        files::CLOSE(LX_DATA);
        files::set_sync_commits(true);
        throw;
    }
    files::set_sync_commits(true);
    CST::clear();
    DAT::clear();
}

std::vector<CST::Record> members_in(const fs::path& dir) {
    std::vector<CST::Record> records = all_of(dir, LX_CUST, CST::RECORD);
    CST::clear();
    return records;
}

std::vector<DAT::Record> loans_in(const fs::path& dir) {
    std::vector<DAT::Record> records = all_of(dir, LX_DATA, DAT::RECORD);
    DAT::clear();
    return records;
}

std::vector<std::string> integrity_problems() {
    std::vector<std::string> all;
    for (const files::File* file : {&LX_CUST, &LX_DATA})
        for (std::string& problem : files::check_integrity(file->decl()))
            all.push_back(file->decl().label + ": " + problem);
    return all;
}

void fresh_station() {
    for (files::File* f : {&LX_CUST, &LX_DATA}) {
        try {
            files::CLOSE(*f);
        } catch (const files::FatalError&) {
            // a hold it could not clear: the next station's wait clears it
        }
    }
    ACTION = action::kDone;
    data::blank(MY_NAME);
    data::blank(MESSAGE);
    TODAY_DATE = 0;
    CST::clear();
    DAT::clear();
}

void copy_files(const fs::path& from, const fs::path& to) {
    // Subdirectories are skipped, and copy_file() throws if `to` already has a file of that name.
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), to / entry.path().filename());
}

InDir::InDir(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
}

InDir::~InDir() {
    std::error_code ec;
    // The error_code form keeps a failure from throwing out of the destructor, which would end the
    // process.
    fs::current_path(previous_, ec);
}

}  // namespace test_support
