// Opening a file set made of arbitrary bytes, then reading along every key
// and writing a little, as a station would. Any error code or fatal report is
// an answer; a crash, a hang, an exception other than FatalError or a
// sanitizer report is a fault. A key sequence longer than the files could
// hold is one too: a cycle in a key file must not keep a list stepping
// forever.
//
// Input: see file_set.hpp. The seeds are sets the services made (sealed, and
// plain as benchmark sets are, so that the structures behind the cipher are
// reached too).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz/check.hpp"
#include "fuzz/file_set.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/key_tree.hpp"

namespace fs = std::filesystem;

namespace {

// A directory of this process for the set, emptied before each input.
struct Scratch {
    fs::path dir;
    Scratch() {
        files::set_sync_commits(false);
        // Plain sets open only where scrambling was turned off: the plain
        // seeds reach the pages' structure behind the cipher.
        files::set_scrambling_for_benchmarks(false);
        files::set_share_wait_ms(10);
        files::set_hold_expiry_ms(10);
        // Small nodes: the few writes of an input split and empty nodes too.
        files::set_max_node_entries(3);
        std::string tmpl = (fs::temp_directory_path() / "loandex-fuzz-XXXXXX").string();
        fuzz::check(::mkdtemp(tmpl.data()) != nullptr, "no scratch directory: " + tmpl);
        dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void empty() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path(), ec);
    }
};

// Steps along every key both ways. No sequence may be longer than the entries
// the input could hold.
void scan(files::File& file, std::size_t bound) {
    for (std::size_t k = 0; k < file.decl().keys.size(); ++k) {
        const files::Key key(file, k);
        files::SET(key);
        std::size_t steps = 0;
        for (files::NEXT(file); files::ERROR_CODE() == 0; files::NEXT(file))
            fuzz::check(++steps <= bound, "NEXT goes on past every entry the files hold");
        files::SET(key);
        steps = 0;
        for (files::PREVIOUS(file); files::ERROR_CODE() == 0; files::PREVIOUS(file))
            fuzz::check(++steps <= bound, "PREVIOUS goes on past every entry the files hold");
        // Positioned by the buffer's value, as a list's locator does, and by
        // value and record number, as a list finding its bar's record again.
        files::SET(key, key);
        files::NEXT(file);
        files::SKIP(file, -1);
        (void)files::EOF_(file);
        files::PREVIOUS(file);
        (void)files::BOF(file);
        files::SET(key, key, files::POINTER(file));
        files::SKIP(file, 2);
        files::NEXT(file);
    }
}

// What forms do: read records by number and by key, change one, add a few
// and delete some.
void write_some(files::File& file, std::string_view record) {
    unsigned char* buffer = file.buffer();
    const std::size_t length = file.decl().record_length;
    for (std::int32_t n = 1; n <= 3; ++n) {
        files::GET(file, n);
        if (files::ERROR_CODE() == 0) (void)files::POINTER(file);
    }
    files::GET(file, files::Key(file, 0));
    files::HOLD(file);
    files::GET(file, 1);
    if (files::ERROR_CODE() == 0) {
        buffer[length - 1] ^= 1;
        files::PUT(file);
    }
    std::memset(buffer, ' ', length);
    std::memcpy(buffer, record.data(), std::min(length, record.size()));
    (void)files::DUPLICATE(files::Key(file, 0));
    for (char c : {'1', '2', '3', '4'}) {
        buffer[0] = static_cast<unsigned char>(c);
        files::ADD(file);
    }
    for (std::int32_t n : {2, 3, 1}) {
        files::GET(file, n);
        if (files::ERROR_CODE() == 0) files::DELETE(file);
    }
    files::RELEASE(file);
}

void run(files::File& file, std::uint8_t choices, std::size_t bound) {
    files::SHARE(file);
    if (files::ERROR_CODE() == files::kKeyFileMustBeRebuilt) {
        // As the program does at start-up.
        files::CLOSE(file);
        files::BUILD(file);
        files::CLOSE(file);
        files::SHARE(file);
    }
    const int opened = files::ERROR_CODE();
    if (opened != 0 && opened != files::kOpenedReadOnly) return;
    scan(file, bound);
    if (opened == 0) write_some(file, "ZZ fuzz record");
    if (choices & fuzz::kBuild) {
        files::CLOSE(file);
        files::BUILD(file);
    }
    files::CLOSE(file);
    files::SHARE(file);
    if (files::ERROR_CODE() == 0) scan(file, bound);
    files::CLOSE(file);
    if (choices & fuzz::kCheck) (void)files::check_integrity(file.decl());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    if (size == 0) return 0;
    scratch.empty();
    const std::uint8_t choices = data[0];
    const files::FileDecl decl = fuzz::decl_for(choices, scratch.dir / "F.DAT");
    const auto paths = fuzz::set_files(decl);
    const auto parts =
        fuzz::split_parts(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    for (std::size_t i = 0; i < parts.size() && i < paths.size(); ++i) {
        std::ofstream(paths[i], std::ios::binary)
            .write(parts[i].data(), static_cast<std::streamsize>(parts[i].size()));
    }
    // Every entry takes more than 4 bytes, so no key holds more entries than
    // a quarter of the input's bytes, plus the records added.
    const std::size_t bound = size / 4 + 8;

    unsigned char buffer[128] = {};
    files::File file(decl, buffer);
    try {
        run(file, choices, bound);
    } catch (const files::FatalError&) {
        // a refusal with its report: an answer
    }
    return 0;
}
