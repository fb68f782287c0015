#pragma once
// Another station: a child process working on one data file in the same
// directory through its own opening of it, driven command by command.
//
// REQUIRES: constructed in the directory of the file before this process
// opens the file (the child must not inherit open descriptors).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"

namespace test_support {

class Station {
public:
    explicit Station(files::File& file);
    ~Station();  // the child closes its file and ends
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Each returns the child's ERROR_CODE() of its last operation. Records
    // are the file's record buffer's bytes.
    int share();                                       // SHARE
    int add(const void* record);                       // ADD record
    int put(std::int32_t number, const void* record);  // GET n, PUT record
    int remove(std::int32_t number);                   // GET n, DELETE
    int hold(std::int32_t number);                     // HOLD, GET n (the hold kept)
    int get(std::int32_t number, void* read);          // GET n
    int build();                                       // CLOSE, BUILD (others may only read)
    int close();                                       // CLOSE

private:
    struct Command;
    int send(const Command& command, void* read = nullptr);

    std::size_t record_length_;
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
};

// The same with the file's record type.
template <class Record>
class StationOf : public Station {
public:
    explicit StationOf(files::File& file) : Station(file) {}
    int add(const Record& r) { return Station::add(&r); }
    int put(std::int32_t number, const Record& r) { return Station::put(number, &r); }
    int get(std::int32_t number, Record& read) { return Station::get(number, &read); }
    using Station::build;
    using Station::close;
    using Station::hold;
    using Station::remove;
    using Station::share;
};

// On LX_CUST and on LX_DATA.
struct MemberStation : StationOf<CST::Record> {
    MemberStation() : StationOf(LX_CUST) {}
};
struct LoanStation : StationOf<DAT::Record> {
    LoanStation() : StationOf(LX_DATA) {}
};

}  // namespace test_support
