/*
 * Drives a second station in a forked process by one-line text commands and turns its answers into
 * return codes. FileStation, in the test's process, sends a verb with a record number, a record in
 * hex, or both; FileCommands, in the child, runs the matching file services and answers with the
 * error code, the pointer and the buffer in hex. FileStation::call() then maps the answer to a
 * code, a decoded record or an exception.
 */
#include "tests/support/file_station.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/files/files.hpp"

namespace test_support {

namespace {

// Records cross the pipe as hex digits: a command is one line.
std::string hex_of(const unsigned char* bytes, std::size_t size) {
    // The high half of a byte comes first: 0xA5 gives 10 and 5, written as "a5".
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

bool bytes_of(const std::string& hex, unsigned char* bytes, std::size_t size) {
    // The length is checked before anything is written, but a bad digit found later leaves the
    // bytes before it already changed.
    if (hex.size() != 2 * size) return false;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned int b = 0;
        if (std::sscanf(hex.c_str() + 2 * i, "%2x", &b) != 1) return false;
        bytes[i] = static_cast<unsigned char>(b);
    }
    return true;
}

class FileCommands final : public Commands {
public:
    explicit FileCommands(files::File& file) : file_(file) {}
    ~FileCommands() override {
        // An exception leaving a destructor would end the process, so a fatal report from CLOSE
        // stops here.
        try {
            files::CLOSE(file_);
        } catch (const files::FatalError&) {
            // a hold it could not clear: the next station's wait clears it
        }
    }

    Answer run(const std::string& verb, std::istringstream& args) override {
        const std::size_t length = file_.decl().record_length;
        std::int32_t number = 0;
        std::string record;
        // Only these verbs carry a number; for put it stands before the record, so it has to be
        // read first.
        if (verb == "put" || verb == "remove" || verb == "hold" || verb == "get") args >> number;
        if (verb == "add" || verb == "put") {
            args >> record;
            if (!bytes_of(record, file_.buffer(), length)) return {"bad", 0, 0, "record " + record};
        }
        if (verb == "share") {
            files::SHARE(file_);
        } else if (verb == "add") {
            files::ADD(file_);
        } else if (verb == "put") {
            // GET reads the stored record into the same buffer, so the new one is set aside first
            // and copied back before PUT. If GET fails, nothing is written and its error code is
            // the answer.
            std::string wanted(reinterpret_cast<const char*>(file_.buffer()), length);
            files::GET(file_, number);
            if (files::ERROR_CODE() == 0) {
                std::memcpy(file_.buffer(), wanted.data(), length);
                files::PUT(file_);
            }
        } else if (verb == "remove") {
            files::GET(file_, number);
            if (files::ERROR_CODE() == 0) files::DELETE(file_);
        } else if (verb == "hold") {
            files::HOLD(file_);
            files::GET(file_, number);
        } else if (verb == "get") {
            files::GET(file_, number);
        } else if (verb == "build") {
            files::CLOSE(file_);
            files::BUILD(file_);
        } else if (verb == "close") {
            files::CLOSE(file_);
        } else {
            return {"bad", 0, 0, "unknown command " + verb};
        }
        return {"ok", files::ERROR_CODE(), files::POINTER(file_), hex_of(file_.buffer(), length)};
    }

private:
    files::File& file_;
};

}  // namespace

FileStation::FileStation(files::File& file)
    : record_length_(file.decl().record_length),
      station_(Station::Start::Forked, [&file] { return std::make_unique<FileCommands>(file); }) {}

std::string FileStation::record_text(const void* record) const {
    return hex_of(static_cast<const unsigned char*>(record), record_length_);
}

int FileStation::call(const std::string& command, void* read) {
    const Reply r = station_.call(command);
    if (r.kind == "gone") throw std::runtime_error("the other station is gone");
    if (r.kind == "timeout") throw std::runtime_error("the other station does not answer");
    // A fatal report without a code becomes -1, because 0 would read as success.
    if (r.kind == "fatal") return r.code == 0 ? -1 : r.code;
    if (r.kind != "ok") throw std::runtime_error("the other station: " + to_string(r));
    // The answer carries the station's buffer whatever the code is, so `read` is overwritten even
    // when the operation failed; look at the returned code before using the record.
    if (read && !bytes_of(r.rest, static_cast<unsigned char*>(read), record_length_))
        throw std::runtime_error("the other station read no record: " + r.rest);
    return r.code;
}

int FileStation::share() {
    return call("share");
}
int FileStation::add(const void* record) {
    return call("add " + record_text(record));
}
int FileStation::put(std::int32_t number, const void* record) {
    return call("put " + std::to_string(number) + " " + record_text(record));
}
int FileStation::remove(std::int32_t number) {
    return call("remove " + std::to_string(number));
}
int FileStation::hold(std::int32_t number) {
    return call("hold " + std::to_string(number));
}
int FileStation::get(std::int32_t number, void* read) {
    return call("get " + std::to_string(number), read);
}
int FileStation::build() {
    return call("build");
}
int FileStation::close() {
    return call("close");
}

}  // namespace test_support
