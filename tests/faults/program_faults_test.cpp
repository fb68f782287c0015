// Every user action that writes, run through the whole program while the
// disk fails at each of its write-like calls in turn: the program ends with
// a sound outcome (done, the stop window, or the fatal report), and the next
// station to start finds sound files holding everything reported done and
// nothing half-done.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/globals.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/files.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"
#include "tests/faults/club.hpp"
#include "tests/faults/station_run.hpp"
#include "tests/support/club.hpp"
#include "tests/support/scratch_dir.hpp"

namespace faults {
namespace {

namespace fs = std::filesystem;

std::vector<int> keys(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
std::vector<int> typed(const char* text) {
    return term::keys_of(text);
}

// The member list from the main menu, as IVAN; the lent-things list likewise.
const std::vector<int> kToMembers =
    keys({typed("IVAN"), {key::ENTER, key::DOWN, key::DOWN, key::ENTER}});
const std::vector<int> kToLent = keys({typed("IVAN"), {key::ENTER, key::ENTER}});
// Out of a list and the main menu: the program's normal end.
const std::vector<int> kLeave = {key::CTRL_ESC, key::CTRL_ESC};

// IVAN adds the member NINA from the member list.
const std::vector<int> kAddingNina = keys({kToMembers,
                                           {key::INS},
                                           typed("NINA"),
                                           {key::ENTER},
                                           typed("NINA FULL"),
                                           {key::CTRL_ENTER},
                                           kLeave});

void club_without_loan_key() {
    make_club();
    fs::remove("LX_DATA.K02");
}

struct Action {
    const char* name;
    void (*setup)();  // the files it starts from; none: an empty directory
    std::vector<int> keys;
    bool in_a_form = true;  // a form writes the records; else start-up writes the files
    // The action is reported done once the program asks for the key after
    // this many: start-up's at the first key; a form's write at its last
    // key, before the keys that leave the program.
    std::size_t done_after() const { return in_a_form ? keys.size() - kLeave.size() : 0; }
    friend void PrintTo(const Action& a, std::ostream* out) { *out << a.name; }
};

const Action kActions[] = {
    {"CreateAtFirstStart", nullptr, {key::ESC}, false},
    {"RebuildAMissingKeyFile", club_without_loan_key, {key::ESC}, false},
    {"AddAMember", make_club, kAddingNina},
    {"AddAMemberThatGrowsTheFile", make_club_with_a_full_page, kAddingNina},
    // IVAN's own record, an address typed into the empty field
    {"ChangeAMember", make_club,
     keys({kToMembers,
           {key::ENTER, key::ENTER, key::ENTER},
           typed("MOSCOW"),
           {key::CTRL_ENTER},
           kLeave})},
    // OLGA, on the list's second row
    {"DeleteAMember", make_club, keys({kToMembers, {key::DOWN, key::DEL, key::ENTER}, kLeave})},
    {"AddALoan", make_club,
     keys({kToLent,
           {key::INS},
           typed("KITE"),
           {key::ENTER},
           typed("PETR"),
           {key::ENTER},
           typed("010327"),
           {key::ENTER},
           kLeave})},
    // the first of IVAN's loans, by due date: another due date; deleted
    {"ChangeALoan", make_club,
     keys({kToLent, {key::ENTER, key::ENTER, key::ENTER}, typed("150427"), {key::ENTER}, kLeave})},
    {"DeleteALoan", make_club, keys({kToLent, {key::DEL, key::ENTER}, kLeave})},
};

enum class Kind {
    NoSpaceOnWrite,  // ENOSPC at the i-th write or truncate
    IoErrorOnWrite,  // EIO there
    IoErrorOnSync,   // EIO at the i-th sync
    ShortWrite,      // half of the i-th write reaches the disk, then EIO
    DiskStops,       // from the i-th write on every write, truncate and sync fails
    PowerLoss,       // the same, and then what was not synced is lost
    PowerGarbles,    // the same, and what was not synced is random bytes
    DirectoryCall,   // EIO at the i-th name made, renamed, linked or removed, or directory sync
    PowerLossAtDirectoryCall,  // the disk stops at the i-th directory call, then the power fails
    IoErrorOnRead,             // EIO at the i-th read
};
constexpr Kind kKinds[] = {
    Kind::NoSpaceOnWrite, Kind::IoErrorOnWrite, Kind::IoErrorOnSync,
    Kind::ShortWrite,     Kind::DiskStops,      Kind::PowerLoss,
    Kind::PowerGarbles,   Kind::DirectoryCall,  Kind::PowerLossAtDirectoryCall,
    Kind::IoErrorOnRead};

const char* name(Kind k) {
    switch (k) {
        case Kind::NoSpaceOnWrite:
            return "ENOSPC at write";
        case Kind::IoErrorOnWrite:
            return "EIO at write";
        case Kind::IoErrorOnSync:
            return "EIO at sync";
        case Kind::ShortWrite:
            return "short write";
        case Kind::DiskStops:
            return "disk stops at write";
        case Kind::PowerLoss:
            return "power lost at write";
        case Kind::PowerGarbles:
            return "power lost at write, unsynced bytes garbled";
        case Kind::DirectoryCall:
            return "EIO at directory call";
        case Kind::PowerLossAtDirectoryCall:
            return "power lost at directory call";
        case Kind::IoErrorOnRead:
            return "EIO at read";
    }
    return "?";
}

// The write-like calls of one fault-free run.
struct Calls {
    int writes = 0;  // writes and truncates: what FaultEnv's write faults count
    int truncates = 0;
    int syncs = 0;
    int directory = 0;
    int renames = 0;
    int reads = 0;

    int points(Kind k) const {
        switch (k) {
            case Kind::IoErrorOnSync:
                return syncs;
            case Kind::DirectoryCall:
            case Kind::PowerLossAtDirectoryCall:
                return directory;
            case Kind::IoErrorOnRead:
                return reads;
            case Kind::PowerLoss:
            case Kind::PowerGarbles:
                return writes + 1;  // the last: after the action, the program ended
            default:
                return writes;
        }
    }
};

void arm(files::FaultEnv& env, Kind k, int at) {
    switch (k) {
        case Kind::NoSpaceOnWrite:
            return env.fail_write_after(at, ENOSPC);
        case Kind::IoErrorOnWrite:
            return env.fail_write_after(at, EIO);
        case Kind::IoErrorOnSync:
            return env.fail_sync_after(at, EIO);
        case Kind::ShortWrite:
            return env.short_write_after(at);
        case Kind::DiskStops:
        case Kind::PowerLoss:
        case Kind::PowerGarbles:
            return env.stop_after(at);
        case Kind::DirectoryCall:
            return env.fail_directory_call_after(at, EIO);
        case Kind::PowerLossAtDirectoryCall:
            return env.stop_at_directory_call(at);
        case Kind::IoErrorOnRead:
            env.on_read([&env, at](const std::string& path, std::uint64_t) {
                if (env.counts().reads == at + 1)
                    throw files::Error::os(EIO, files::OsCall::Read, path);
            });
            return;
    }
}

// What the next station finds: start-up on the files left, then the files.
struct Found {
    std::string fault;  // "" when start-up went through and the files are sound
    Contents contents;
};

Found restart() {
    Found f;
    RunResult start = run_program({key::ESC});
    test_support::fresh_station();
    if (start.end != End::Returned) {
        f.fault = "the next start-up ended with " + start.ending() + "\n" + start.screen;
        return f;
    }
    f.fault = integrity_problems();
    if (!f.fault.empty()) return f;
    f.contents = read_contents(f.fault);
    return f;
}

// A directory of its own holding a copy of the action's starting files.
class Round {
public:
    explicit Round(const fs::path& from) : dir_("faults", test_support::ScratchDir::Enter::kYes) {
        test_support::copy_files(from, dir_.path());
    }

private:
    test_support::ScratchDir dir_;
};

// One run of the action with a fault armed, and what the next station finds.
struct Outcome {
    RunResult run;
    Calls calls;
    Found found;
    // The program's own ending was sound: done, the stop window, or the
    // fatal report of a disk error (the disk failing while a temporary is
    // made too: it is no refusal of the name).
    bool ending_sound() const {
        return run.end == End::Returned || run.ended_in_stop_window() ||
               (run.end == End::Fatal && run.code == files::kDiskError);
    }
};

struct Tally {
    int tried = 0, nothing_lost = 0;
    int returned = 0, stopped = 0, fatal = 0, fatal_after = 0;
    int shown_done = 0;  // the program showed the action done
};

class ProgramUnderStorageFaults : public ::testing::TestWithParam<Action> {
protected:
    void TearDown() override {
        test_support::fresh_station();
        files::set_env(nullptr);
    }

    // at < 0: no fault.
    Outcome run_one(Kind kind, int at) {
        Round round(start_.path());
        files::FaultEnv env;
        if (at >= 0) arm(env, kind, at);
        files::set_env(&env);
        Outcome o;
        o.run = run_program(GetParam().keys);
        // a station whose disk stopped gets no further write in as it ends
        const bool stops = kind == Kind::DiskStops || kind == Kind::PowerLoss ||
                           kind == Kind::PowerGarbles || kind == Kind::PowerLossAtDirectoryCall;
        if (!stops) env.clear_faults();
        test_support::fresh_station();
        if (kind == Kind::PowerLoss || kind == Kind::PowerLossAtDirectoryCall) env.lose_unsynced();
        if (kind == Kind::PowerGarbles) env.garble_unsynced();
        files::set_env(nullptr);
        o.calls = {env.writes(),       env.writes() - env.counts().writes,
                   env.counts().syncs, env.directory_calls(),
                   env.renames(),      env.counts().reads};
        o.found = restart();
        return o;
    }

    // The program showed the action done: it asked for the key after it,
    // or it stopped after the form left with ACTION done.
    bool reported_done(const RunResult& run) const {
        const std::size_t after = GetParam().done_after();
        return run.keys_taken > after ||
               (after > 0 && run.keys_taken == after && run.action_at_end == action::kDone);
    }

    // "" when the outcome is sound and nothing reported done was lost.
    std::string judge(const Outcome& o, Tally& tally) const {
        ++tally.tried;
        const bool done = o.found.contents == after_;
        std::string fault;
        if (!o.ending_sound())
            fault = "the program ended with " + o.run.ending() + "\n" + o.run.screen;
        else if (!o.found.fault.empty())
            fault = o.found.fault;
        else if (reported_done(o.run) && !done)
            fault = "the program showed it done, but the files lack: " +
                    difference(after_, o.found.contents);
        else if (!done && !(o.found.contents == before_))
            fault = "half done: " + difference(before_, o.found.contents);
        if (!fault.empty()) return fault;
        ++tally.nothing_lost;
        tally.shown_done += reported_done(o.run);
        if (o.run.end == End::Returned) ++tally.returned;
        if (o.run.ended_in_stop_window()) ++tally.stopped;
        if (o.run.end == End::Fatal) {
            ++tally.fatal;
            if (done && !(after_ == before_)) ++tally.fatal_after;
        }
        return "";
    }

    test_support::ScratchDir start_{"faults-start"};
    Contents before_, after_;
};

TEST_P(ProgramUnderStorageFaults, EveryFaultEndsSoundlyWithNothingDoneLost) {
    const Action& action = GetParam();
    if (action.setup) {
        test_support::InDir in(start_.path());
        action.setup();
    }
    {
        // what the files hold before: as a station that starts on them finds it
        Round round(start_.path());
        Found start = restart();
        ASSERT_EQ(start.fault, "");
        before_ = start.contents;
    }
    const Outcome clean = run_one(Kind::NoSpaceOnWrite, -1);
    ASSERT_EQ(clean.run.end, End::Returned) << clean.run.message << "\n" << clean.run.screen;
    ASSERT_EQ(clean.found.fault, "");
    ASSERT_TRUE(reported_done(clean.run));
    const Calls calls = clean.calls;
    after_ = clean.found.contents;
    ASSERT_GT(calls.writes, 0);
    if (action.in_a_form) {
        ASSERT_NE(after_, before_) << "the action changes no record";
    }

    Tally tally;
    for (Kind kind : kKinds) {
        for (int at = 0; at < calls.points(kind); ++at) {
            EXPECT_EQ(judge(run_one(kind, at), tally), "")
                << action.name << ": " << name(kind) << " #" << at;
        }
    }
    std::printf(
        "%s: %d writes (%d of them truncates), %d syncs, %d directory calls (%d renames), "
        "%d reads; %d fault points tried, %d ended with nothing lost: %d ran to the end, %d in "
        "the stop window, %d with the fatal report (%d of them with the action on file); "
        "%d showed the action done\n",
        action.name, calls.writes, calls.truncates, calls.syncs, calls.directory, calls.renames,
        calls.reads, tally.tried, tally.nothing_lost, tally.returned, tally.stopped, tally.fatal,
        tally.fatal_after, tally.shown_done);
}

std::string action_name(const ::testing::TestParamInfo<Action>& case_info) {
    return case_info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Actions, ProgramUnderStorageFaults, ::testing::ValuesIn(kActions),
                         action_name);

}  // namespace
}  // namespace faults
