#include <filesystem>
#include <ostream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/failure.hpp"
#include "admin/progress.hpp"
#include "runtime/files/keeper.hpp"

namespace admin {
namespace {

namespace fs = std::filesystem;

// dest, made when missing; it must hold nothing, so nothing is overwritten.
void prepare(const std::string& dest) {
    std::error_code ec;
    if (fs::exists(dest, ec)) {
        if (!fs::is_directory(dest, ec) || !fs::is_empty(dest, ec))
            throw Failure(dest +
                          ": exists and is not an empty directory (a backup overwrites "
                          "nothing)");
        return;
    }
    if (!fs::create_directory(dest, ec)) throw Failure(dest + ": cannot be made: " + ec.message());
}

void copy(files::File& file, const std::string& dest) {
    ProgressBar bar("backup " + file.decl().label);
    files::copy_set(file, dest, bar.callback());
    files::CLOSE(file);
}

}  // namespace

int backup(const std::string& dir, const std::string& dest, std::ostream& out) {
    // both sets opened first: one that cannot be leaves nothing in dest
    Members members(dir);
    Loans loans(dir);
    open(members.file, Use::Read);
    open(loans.file, Use::Read);
    prepare(dest);
    copy(members.file, dest);
    copy(loans.file, dest);
    if (check(dest, out) != kDone)
        throw Failure(dest + ": the copy fails its check: it is no backup");
    out << dest << ": backup done\n";
    return kDone;
}

}  // namespace admin
