/*
 * Writes a small fixed member file and loan file, and copies directories file by file. The records
 * pass through the global CST and DAT buffers: clear, fill, ADD, check. The file services are
 * given no directory, so make_start_dir first makes the target the current one through InDir,
 * whose destructor goes back even when a check throws.
 */
#include "tests/random/start_dir.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/fields.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/dates.hpp"
#include "runtime/text/cp866.hpp"

namespace random_keys {

namespace fs = std::filesystem;

namespace {

void check(std::string_view what) {
    // Reads the error state left by the service call before it, so it must follow that call before
    // another one is made.
    if (files::ERROR_CODE() != 0)
        throw std::runtime_error(std::string(what) + ": " + std::string(files::ERROR_TEXT()));
}

struct Member {
    std::string_view name, full_name, address;
    std::int64_t phone;
};

struct Loan {
    std::string_view thing, owner, user;
    int begun_days_ago, due_in_days;
};

}  // namespace

void make_start_dir(const fs::path& dir) {
    InDir in(dir);
    const Member members[] = {
        {"IVAN", "Иван Петров"_cp, "Садовая 5"_cp, 123456},
        {"ПЕТЯ"_cp, "Пётр Иванов"_cp, "Лесная 12"_cp, 0},
        {"ANNA", "Anna Smirnova", "Mira 1", 654321},
    };
    files::CREATE(LX_CUST);
    check("CREATE LX_CUST");
    for (const Member& m : members) {
        // Nothing of the previous member may stay in a field that is not set below.
        CST::clear();
        data::put_text(CST::USRNAM, m.name);
        data::put_text(CST::FULLNAM, m.full_name);
        data::put_text(CST::ADDR, m.address);
        CST::PHONE.set(m.phone);
        files::ADD(LX_CUST);
        check("ADD LX_CUST");
    }
    files::CLOSE(LX_CUST);

    // Read once, so all loans count from the same day even if midnight passes meanwhile.
    const std::int32_t today = screen::today();
    const Loan loans[] = {
        {"Велосипед"_cp, "IVAN", "ПЕТЯ"_cp, 10, 20}, {"Палатка"_cp, "IVAN", "ANNA", 3, 4},
        {"Гитара"_cp, "ПЕТЯ"_cp, "IVAN", 30, -2},    {"Book", "ANNA", "ПЕТЯ"_cp, 1, 365},
        {"Лыжи"_cp, "ANNA", "IVAN", 100, 60},
    };
    files::CREATE(LX_DATA);
    check("CREATE LX_DATA");
    for (const Loan& l : loans) {
        DAT::clear();
        data::put_text(DAT::SUBJ, l.thing);
        data::put_text(DAT::OWNER, l.owner);
        data::put_text(DAT::USER, l.user);
        DAT::BEGTIME.set(today - l.begun_days_ago);
        // A negative count gives a date already past: -2 makes the loan due the day before
        // yesterday.
        DAT::ENDTIME.set(today + l.due_in_days);
        files::ADD(LX_DATA);
        check("ADD LX_DATA");
    }
    files::CLOSE(LX_DATA);
    // The buffers are global and outlive this call, so the last member and loan are not left in
    // them.
    CST::clear();
    DAT::clear();

#ifdef LOANDEX_HLP_PATH
    fs::copy_file(LOANDEX_HLP_PATH, dir / "LOANDEX.HLP");
#endif
}

void copy_files(const fs::path& from, const fs::path& to) {
    // Subdirectories are skipped, and copy_file throws if the name already exists in `to`.
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), to / entry.path().filename());
}

InDir::InDir(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
}

InDir::~InDir() {
    // A throw from here during unwinding would end the process, so a failure to go back is
    // dropped.
    std::error_code ec;
    fs::current_path(previous_, ec);
}

}  // namespace random_keys
