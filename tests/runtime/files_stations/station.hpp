#pragma once
// Another station on the test set: this test binary run again as its own
// process (test_support::Station, started as this binary), taking commands
// on a pipe and answering each with one line. The commands and their
// answers are listed in station_main.cpp.

#include "tests/support/scratch_dir.hpp"
#include "tests/support/station.hpp"

namespace stations {

using test_support::kBound;
using test_support::Reply;
using test_support::to_string;

struct Station : test_support::Station {
    // Started in the current directory, or where
    // test_support::next_station_dir places it.
    Station() : test_support::Station(Start::ThisBinary) {}
};

// A fresh directory, made current for the scope and removed after.
struct TempDir : test_support::ScratchDir {
    TempDir() : ScratchDir("stations", Enter::kYes) {}
};

}  // namespace stations
