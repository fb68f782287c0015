#include <ostream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/waits.hpp"
#include "runtime/files/keeper.hpp"

namespace admin {

int check(const std::string& dir, std::ostream& out) {
    bool sound = true;
    for (const files::File* declared : {&LX_CUST, &LX_DATA}) {
        const files::FileDecl decl = declared_in(dir, *declared);
        working_on(decl);
        const std::vector<std::string> problems = files::check_set(decl);
        for (const std::string& problem : problems) out << problem << '\n';
        if (problems.empty()) out << decl.file_name << ": sound\n";
        sound = sound && problems.empty();
    }
    return sound ? kDone : kFailed;
}

}  // namespace admin
