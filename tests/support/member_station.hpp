#pragma once
// Another station: a child process working on LX_CUST in the same directory
// through its own opening of the file, driven command by command.
//
// REQUIRES: constructed in the directory of the file before this process
// opens LX_CUST (the child must not inherit open descriptors).

#include <sys/types.h>

#include <cstdint>

#include "data/lx_cust.hpp"

namespace test_support {

class MemberStation {
public:
    MemberStation();
    ~MemberStation();  // the child closes its file and ends
    MemberStation(const MemberStation&) = delete;
    MemberStation& operator=(const MemberStation&) = delete;

    // Each returns the child's ERROR_CODE() of its last operation.
    int share();                                         // SHARE(LX_CUST)
    int add(const CST::Record& r);                       // ADD r
    int put(std::int32_t number, const CST::Record& r);  // GET n, PUT r
    int remove(std::int32_t number);                     // GET n, DELETE
    int hold(std::int32_t number);                       // HOLD, GET n (the hold kept)
    int get(std::int32_t number, CST::Record& read);     // GET n
    int build();                                         // CLOSE, BUILD (others may only read)
    int close();                                         // CLOSE

private:
    struct Command;
    int send(const Command& command, CST::Record* read = nullptr);

    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
};

}  // namespace test_support
