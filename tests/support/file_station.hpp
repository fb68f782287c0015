#pragma once
// Another station on one of the program's data files of the current
// directory (LX_CUST or LX_DATA), through its own opening of it: a forked
// station (station.hpp), so that it shares what this process has set (the
// installed Env and its clock, the services' settings).
//
// REQUIRES: constructed before this process opens the file.

#include <cstdint>
#include <string>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "tests/support/station.hpp"

namespace test_support {

class FileStation {
public:
    explicit FileStation(files::File& file);

    // Each returns the station's ERROR_CODE() of its last operation, or the
    // code of its fatal report (-1 for one without a code). Records are the
    // file's record buffer's bytes. Throws std::runtime_error when the
    // station is gone or does not answer.
    int share();                                       // SHARE
    int add(const void* record);                       // ADD record
    int put(std::int32_t number, const void* record);  // GET n, PUT record
    int remove(std::int32_t number);                   // GET n, DELETE
    int hold(std::int32_t number);                     // HOLD, GET n (the hold kept)
    int get(std::int32_t number, void* read);          // GET n
    int build();                                       // CLOSE, BUILD (others may only read)
    int close();                                       // CLOSE

private:
    int call(const std::string& command, void* read = nullptr);
    std::string record_text(const void* record) const;

    std::size_t record_length_;
    Station station_;
};

// The same with the file's record type.
template <class Record>
class StationOf : public FileStation {
public:
    explicit StationOf(files::File& file) : FileStation(file) {}
    int add(const Record& r) { return FileStation::add(&r); }
    int put(std::int32_t number, const Record& r) { return FileStation::put(number, &r); }
    int get(std::int32_t number, Record& read) { return FileStation::get(number, &read); }
    using FileStation::build;
    using FileStation::close;
    using FileStation::hold;
    using FileStation::remove;
    using FileStation::share;
};

// On LX_CUST and on LX_DATA.
struct MemberStation : StationOf<CST::Record> {
    MemberStation() : StationOf(LX_CUST) {}
};
struct LoanStation : StationOf<DAT::Record> {
    LoanStation() : StationOf(LX_DATA) {}
};

}  // namespace test_support
