#pragma once
// The long-running work a station does on a command (station_main.cpp).

#include <functional>
#include <sstream>
#include <string>

#include "test_set.hpp"

namespace stations {

// "stress SEED OPS ME N": OPS random ADD, PUT, DELETE, GET and key scans on
// the shared set as station ME of N. Each station changes only its own
// records, so it knows what each of them must read back; every record it
// reads must be whole and every scan ordered. Leaves the station's records
// in "stress.ME"; "" or the first fault.
std::string stress(OpenSet& set, std::istringstream& in);

// "wholes K": one scan of the set along the group key; every group it finds
// must have exactly K records (batches of "batch", committed whole), each
// whole. "" and the number of groups found, or the first fault.
std::string wholes(OpenSet& set, std::istringstream& in, std::string& seen);

// "crash SEED MARKER": writes until killed, telling "B add|put|del ID GROUP
// TEXT" before each write and "A CODE POINTER" after it; "X ..." on a fault.
void crash(OpenSet& set, std::istringstream& in,
           const std::function<void(const std::string&)>& tell);

}  // namespace stations
