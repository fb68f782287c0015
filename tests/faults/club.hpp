#pragma once
// The club the fault tests start from, and what the data files hold.

#include <set>
#include <string>

namespace faults {

// Members IVAN, PETR and OLGA; IVAN lent PETR a tent and OLGA a lamp, PETR
// lent IVAN a book. Made in the current directory (test_support::make_club).
void make_club();
// The same with as many more members as the member file holds before it
// grows: the next member added makes it grow.
void make_club_with_a_full_page();

// Every record of both files, as raw images (the order of the files' keys is
// not part of what is compared).
struct Contents {
    std::multiset<std::string> members, loans;
    bool operator==(const Contents&) const = default;
};
// Reads both files of the current directory as a station would. REQUIRES:
// they are closed; leaves them closed. Empty `error` when they could be read.
Contents read_contents(std::string& error);

// The problems check_integrity() finds in both files, "" when none.
std::string integrity_problems();

// The records one set has that the other lacks, for messages.
std::string difference(const Contents& want, const Contents& got);

}  // namespace faults
