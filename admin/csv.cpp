/*
 * Writes CSV records and reads them back, from a string or piece by piece from a Source. next()
 * gives parse() a window of the text in hand, from at_ to end_; when parse() cannot decide within
 * it, the position is put back, more() fetches another piece, and the same record is parsed again
 * from its start. final_ tells parse() that the window will not grow, so an open end must be
 * decided there. find_separator(), when used, goes before the first next().
 */
#include "admin/csv.hpp"

#include <algorithm>
#include <array>

namespace admin::csv {
namespace {

constexpr std::size_t kPiece = 1 << 18;  // read from a source at a time
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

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

Reader::Reader(std::string_view text) : text_(text), exhausted_(true) {}

Reader::Reader(Source& source) : source_(&source) {}

// Moves base_ up by what it drops, so consumed() stays the same. Returns true even when the source
// gave nothing: exhausted_ is set then, and the caller needs one more pass to settle how the text
// ends. A Reader over a string starts exhausted, so its null source_ is not touched here.
bool Reader::more() {
    if (exhausted_) return false;
    text_.erase(0, at_);
    base_ += at_;
    at_ = 0;
    if (source_->read(text_, kPiece) == 0) exhausted_ = true;
    return true;
}

void Reader::start() {
    if (started_) return;
    started_ = true;
    // A source may give fewer than three bytes at a time, so this reads on until the mark can be
    // told.
    while (text_.size() - at_ < kByteOrderMark.size() && more()) {
    }
    if (std::string_view(text_).substr(at_).starts_with(kByteOrderMark))
        at_ += kByteOrderMark.size();
}

// Counts anew after each piece and leaves the line unread for next(). For a;b;"c,d" the counts are
// 0, 2 and 0, so the semicolon wins; on a tie the order comma, semicolon, tab decides.
char Reader::find_separator() {
    start();
    constexpr std::array<char, 3> kSeparators = {',', ';', '\t'};
    for (;;) {
        std::array<int, 3> counts{};
        bool quoted = false, whole = false;
        for (std::size_t i = at_; i < text_.size() && i - at_ < kLongestRecord; ++i) {
            const char c = text_[i];
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            if (c == '\n') {
                whole = true;
                break;
            }
            for (std::size_t s = 0; s < kSeparators.size(); ++s) counts[s] += c == kSeparators[s];
        }
        if (whole || text_.size() - at_ >= kLongestRecord || !more()) {
            const auto most = std::max_element(counts.begin(), counts.end());
            separator_ =
                *most > 0 ? kSeparators[static_cast<std::size_t>(most - counts.begin())] : ',';
            return separator_;
        }
    }
}

bool Reader::next(Record& record) {
    start();
    for (;;) {
        end_ = std::min(text_.size(), at_ + kLongestRecord);
        // A window cut at kLongestRecord counts as final even if the source has more, which bounds
        // the text one record can pull in.
        final_ = exhausted_ || end_ < text_.size() || end_ - at_ == kLongestRecord;
        const std::size_t at = at_;
        const int line = line_;
        const Parsed parsed = parse(record);
        if (parsed != Parsed::More) return parsed == Parsed::Record;
        at_ = at;
        line_ = line;
        more();
    }
}

bool Reader::skip_line() {
    const std::size_t line_end = text_.find('\n', at_);
    if (line_end == std::string::npos || line_end >= end_) {
        if (!final_) return false;
        // No line end lies in this window and it will not grow: reading goes on at its end, and
        // line_ stays.
        at_ = end_;
        return true;
    }
    at_ = line_end + 1;
    ++line_;
    return true;
}

Reader::Parsed Reader::parse(Record& record) {
    record.fields.clear();
    record.error.clear();
    if (at_ >= end_) return final_ ? Parsed::End : Parsed::More;
    record.line = line_;
    auto fail = [&](const char* why) {
        record.error = why;
        return skip_line() ? Parsed::Record : Parsed::More;
    };
    // Whether the field ends at `at`: the separator or a line end. Nothing
    // when the text in hand ends before that can be told.
    enum class Ends { No, Yes, Unknown };
    auto ends_at = [&](std::size_t at) {
        if (at >= end_) return final_ ? Ends::Yes : Ends::Unknown;
        const char c = text_[at];
        if (c == separator_ || c == '\n') return Ends::Yes;
        if (c != '\r') return Ends::No;
        // A carriage return ends a field only before a line feed; alone, or last in the text, it
        // belongs to the field.
        if (at + 1 >= end_) return final_ ? Ends::No : Ends::Unknown;
        return text_[at + 1] == '\n' ? Ends::Yes : Ends::No;
    };
    std::string field;
    for (;;) {
        // at the start of a field
        field.clear();
        if (at_ < end_ && text_[at_] == '"') {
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
                return skip_line() ? Parsed::Record : Parsed::More;
            };
            for (;;) {
                if (at_ >= end_) return final_ ? unclosed() : Parsed::More;
                const char c = text_[at_++];
                if (c == '"') {
                    if (at_ >= end_ && !final_) return Parsed::More;  // doubled, or closing
                    if (at_ < end_ && text_[at_] == '"') {
                        field += '"';
                        ++at_;
                        continue;
                    }
                    break;
                }
                if (c == '\n') ++line_;
                field += c;
            }
            const Ends ends = ends_at(at_);
            if (ends == Ends::Unknown) return Parsed::More;
            if (ends == Ends::No)
                return line_ > opened_on ? unclosed() : fail("text after a closing quote");
        } else {
            for (Ends ends; (ends = ends_at(at_)) != Ends::Yes;) {
                if (ends == Ends::Unknown) return Parsed::More;
                if (text_[at_] == '"') return fail("a quote inside a field that is not quoted");
                field += text_[at_++];
            }
        }
        record.fields.push_back(std::move(field));
        // The text ended without a line end. After a last separator the loop has still added an
        // empty field: a final "a," gives two fields.
        if (at_ >= end_) return Parsed::Record;
        if (text_[at_] == separator_) {
            ++at_;
            continue;
        }
        // ends_at() accepted a carriage return only with a line feed behind it, so the 2 skips no
        // other text.
        at_ += text_[at_] == '\r' ? 2 : 1;
        ++line_;
        return Parsed::Record;
    }
}

}  // namespace admin::csv
