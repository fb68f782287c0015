/*
 * Names, opens and reports on a file set in a given directory; a set that open() cannot give for
 * the asked use ends in an exception.
 */
#include "admin/club.hpp"

#include "admin/failure.hpp"
#include "admin/waits.hpp"
#include "runtime/files/codes.hpp"

namespace admin {

files::FileDecl declared_in(const std::string& dir, const files::File& declared) {
    files::FileDecl decl = declared.decl();
    // For "club" and "club/" alike the prefix is "club/".
    if (!dir.empty() && dir != ".")
        decl.file_name = (dir.ends_with('/') ? dir : dir + "/") + decl.file_name;
    return decl;
}

void open(files::File& file, Use use) {
    working_on(file.decl());
    files::SHARE(file);
    int code = files::ERROR_CODE();
    if (code == files::kFileNotFound && use == Use::Create) {
        files::CREATE(file);
        if (files::ERROR_CODE() != 0) failed(file);
        files::CLOSE(file);
        // The new set is opened again as shared, and the fresh code replaces the kFileNotFound
        // held so far.
        files::SHARE(file);
        code = files::ERROR_CODE();
    }
    if (code == 0 || (code == files::kOpenedReadOnly && use == Use::Read)) return;
    failed(file);
}

// Reads the code anew, so call it before any other file operation.
void failed(const files::File& file) {
    throw Failure(file.decl().file_name + ": " + files::error_wording(files::ERROR_CODE()));
}

}  // namespace admin
