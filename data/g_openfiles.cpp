#include "data/g_openfiles.hpp"

#include <string>
#include <string_view>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/text/cp866.hpp"
#include "runtime/text/fit.hpp"

namespace {

constexpr int kMessageRow = 25;
constexpr int kMessageCol = 1;
constexpr int kMessageWidth = 80;

void show_message(std::string_view text) {
    screen::SHOW_VALUE(kMessageRow, kMessageCol,
                       cp866::centred(text, kMessageWidth, cp866::OddBlank::kBefore));
    screen::flush();
}

// The stop window, again and again: its Esc (ProgramEnd) is the only way on.
[[noreturn]] void stop(const files::File& file, std::string_view error) {
    const std::string message = file.decl().label + ": " + std::string(error);
    for (;;) screen::PROGRAM_STOP(message);
}

// Remakes the key files of `file` from its records and opens it again, with
// the notice in reverse colours on the message line meanwhile. Returns the
// error text of that opening.
std::string rebuild_keys(files::File& file) {
    screen::SET_COLOURS(0, 7);
    show_message(std::string("Построение ключей для файла "_cp) + file.decl().label);
    files::CLOSE(file);  // the failed SHARE left it closed: 37 is expected here
    files::BUILD(file);
    files::CLOSE(file);
    files::SHARE(file);
    std::string failure(files::ERROR_TEXT());
    screen::SET_COLOURS(7, 0);
    screen::BLANK_AREA(kMessageRow, kMessageCol, 1, kMessageWidth);
    return failure;
}

// Creates the missing data file with its key files and opens it. Returns the
// error text of that opening; when it fails after a creation that failed, the
// creation's, which says why (the system refused the journal, or the rest of
// the set is there and is not replaced).
std::string create(files::File& file) {
    files::CREATE(file);
    std::string refused(files::ERROR_TEXT());
    files::CLOSE(file);
    files::SHARE(file);
    if (files::ERROR_TEXT().empty()) return {};  // made meanwhile by another station
    return refused.empty() ? std::string(files::ERROR_TEXT()) : refused;
}

void open_shared(files::File& file) {
    show_message(std::string("Открывается файл : "_cp) + file.decl().label);
    files::SHARE(file);
    if (files::ERROR_TEXT().empty()) return;

    std::string failure;
    switch (files::ERROR_CODE()) {
        case files::kKeyFileMustBeRebuilt:
            failure = rebuild_keys(file);
            break;
        case files::kFileNotFound:
            failure = create(file);
            break;
        default:
            failure = files::ERROR_TEXT();
    }
    // A repaired file that still cannot be shared would go on with the other
    // stations only reading: it stops like any other failure.
    if (!failure.empty()) stop(file, failure);
}

}  // namespace

void G_OPENFILES() {
    open_shared(LX_CUST);
    open_shared(LX_DATA);
    screen::BLANK_AREA();
}
