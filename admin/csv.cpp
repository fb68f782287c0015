#include "admin/csv.hpp"

namespace admin::csv {

void append_record(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& f = fields[i];
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

Reader::Reader(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
}

void Reader::skip_line() {
    while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    if (at_ < text_.size()) {
        ++at_;
        ++line_;
    }
}

bool Reader::next(Record& record) {
    record = Record{};
    if (at_ >= text_.size()) return false;
    record.line = line_;
    auto fail = [&](const char* why) {
        record.error = why;
        skip_line();
        return true;
    };
    std::string field;
    for (;;) {
        // at the start of a field
        field.clear();
        if (at_ < text_.size() && text_[at_] == '"') {
            const std::size_t opened_at = at_++;
            const int opened_on = line_;
            // A quote that never closes, or that a quote on a later line
            // closes with text after it (most likely another field's opening
            // quote): rather than what follows as one field, the line it
            // opened on is refused, and reading goes on after that line.
            auto unclosed = [&] {
                record.line = opened_on;
                record.error = "a quote opened on this line is never closed";
                at_ = opened_at;
                line_ = opened_on;
                skip_line();
                return true;
            };
            for (;;) {
                if (at_ >= text_.size()) return unclosed();
                char c = text_[at_++];
                if (c == '"') {
                    if (at_ < text_.size() && text_[at_] == '"') {
                        field += '"';
                        ++at_;
                        continue;
                    }
                    break;
                }
                if (c == '\n') ++line_;
                field += c;
            }
            if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' &&
                !text_.substr(at_).starts_with("\r\n"))
                return line_ > opened_on ? unclosed() : fail("text after a closing quote");
        } else {
            while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' &&
                   !text_.substr(at_).starts_with("\r\n")) {
                if (text_[at_] == '"') return fail("a quote inside a field that is not quoted");
                field += text_[at_++];
            }
        }
        record.fields.push_back(std::move(field));
        if (at_ >= text_.size()) return true;
        if (text_[at_] == ',') {
            ++at_;
            continue;
        }
        at_ += text_[at_] == '\r' ? 2 : 1;
        ++line_;
        return true;
    }
}

}  // namespace admin::csv
