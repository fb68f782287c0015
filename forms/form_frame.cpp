#include "forms/form_frame.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "data/globals.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"
#include "runtime/text/fit.hpp"

namespace forms {

namespace {

// The frame's fields before the entries.
constexpr int kLeave = 1;
constexpr int kFirstEntry = 2;

// The write operations, named as the requests of ACTION they start from.
enum class Write { kAdd, kPut, kDelete };

Write write_for(int request) {
    switch (request) {
        case action::kChange:
            return Write::kPut;
        case action::kDelete:
            return Write::kDelete;
        default:
            return Write::kAdd;
    }
}

// The form's screen: the table's window with the frame's own fields around
// its entries (see form_frame.hpp).
screen::ScreenDef with_frame_fields(const FormTable& table) {
    screen::ScreenDef def = table.screen;
    const screen::Display& message =
        def.displays.at(static_cast<std::size_t>(table.message_display));
    const auto& last = std::get<screen::EntryField>(def.fields.back());
    const int write_row = last.row, write_col = last.col + last.picture.width;
    def.fields.insert(def.fields.begin(),
                      screen::StopField{message.row, message.col + message.picture.width});
    def.fields.push_back(screen::StopField{write_row, write_col});
    def.fields.push_back(screen::PauseField{write_row, write_col, ""});
    return def;
}

// MESSAGE with its text in the middle of the line (the left share of the
// blanks rounded down).
void centre_message() {
    std::string_view text(MESSAGE, sizeof MESSAGE);
    if (text.find_first_not_of(' ') == std::string_view::npos) return;
    set_message(cp866::centred(text, sizeof MESSAGE));
}

// One run of a form. The saved copies are the read copy (the record as last
// read from the file) and, while a write is prepared, the edited copy.
class Run {
public:
    explicit Run(const FormTable& table)
        : t_(table),
          file_(table.file),
          size_(file_.decl().record_length),
          write_(static_cast<int>(table.screen.fields.size()) + 2),
          confirm_(write_ + 1),
          screen_(with_frame_fields(table)) {}

    void run() {
        screen::PLACE_CURSOR();
        read_copy_.assign(buffer(), buffer() + size_);
        write_op_ = write_for(ACTION);
        if (ACTION == action::kDelete)
            for (int field = kLeave + 1; field < write_; ++field)
                screen_.ENABLE_FIELD(field, false);
        screen_.SHOW_FIELDS();
        record_number_ = ACTION == action::kInsert ? 0 : files::POINTER(file_);

        for (;;) {
            show_message();
            screen_.ARM_KEY();
            screen_.ARM_KEY(key::CTRL_ENTER);
            screen_.ARM_KEY(key::CTRL_ESC);
            screen_.ACCEPT();
            if (screen_.LAST_KEY() == key::CTRL_ESC) return;
            set_message(mode_message(ACTION));
            if (screen_.LAST_KEY() == key::CTRL_ENTER) {
                // The field being edited has not stored its text yet.
                screen_.STORE_FIELDS();
                screen_.GO_TO_FIELD(screen::Screen::kFieldJustLeft);
                screen_.GO_TO_FIELD();
                continue;
            }
            int field = screen_.ACCEPTED_FIELD();
            if (field == kLeave) {
                if (screen_.LAST_KEY() == key::ESC) return;
                if (ACTION == action::kDelete) screen_.GO_TO_FIELD(confirm_);
            } else if (field == write_) {
                if (write()) return;
            } else if (field == confirm_) {
                int k = screen_.LAST_KEY();
                if (k == key::ENTER || k == key::CTRL_ENTER)
                    screen_.GO_TO_FIELD(write_);
                else
                    screen::BEEP_SOUND();
            } else if (t_.check_field) {
                t_.check_field(screen_, field);
            }
        }
    }

private:
    unsigned char* buffer() const { return file_.buffer(); }

    // The line is left alone while a run-through moves on, so that it does
    // not flicker through every field.
    void show_message() {
        centre_message();
        bool running_through = screen_.ACCEPTED_FIELD() > 1 && screen_.LAST_KEY() == 0 &&
                               screen_.CURRENT_FIELD() > screen_.ACCEPTED_FIELD();
        if (running_through) return;
        screen_.SET_DISPLAY(t_.message_display, std::string_view(MESSAGE, sizeof MESSAGE));
        if (t_.on_message) t_.on_message(screen_);
    }

    // Where the cursor goes when the write did not happen: in delete mode
    // the entries are disabled, so back to the confirmation.
    int retry_field() const { return ACTION == action::kDelete ? confirm_ : kFirstEntry; }

    // The guarded write at the `write` field. Returns true when the form is
    // to leave.
    bool write() {
        if (ACTION == action::kChange || ACTION == action::kDelete) {
            std::vector<unsigned char> edited(buffer(), buffer() + size_);
            files::HOLD(file_);
            files::GET(file_, record_number_);
            int code = files::ERROR_CODE();
            if (code == files::kRecordNotFound) {
                // Nothing is held; RELEASE leaves no hold armed for a later read.
                files::RELEASE(file_);
                std::copy(edited.begin(), edited.end(), buffer());
                if (ACTION == action::kDelete) {
                    // Another station deleted it: what the user wanted is done.
                    ACTION = action::kDone;
                    return true;
                }
                write_op_ = Write::kAdd;  // the edit becomes a new record
            } else if (code != 0) {
                std::copy(edited.begin(), edited.end(), buffer());
                return unexpected_error();
            } else if (std::memcmp(buffer(), read_copy_.data(), size_) != 0) {
                return changed_meanwhile();
            } else {
                std::copy(edited.begin(), edited.end(), buffer());
            }
        }

        switch (write_op_) {
            case Write::kAdd:
                files::ADD(file_);
                break;
            case Write::kPut:
                files::PUT(file_);
                break;
            case Write::kDelete:
                files::DELETE(file_);
                break;
        }
        if (files::ERROR_CODE() == files::kRecordNotAvailable && write_op_ != Write::kAdd) {
            // The hold of the re-read was waited out and cleared by another
            // station, which may have written the record since.
            files::RELEASE(file_);
            files::GET(file_, record_number_);
            return changed_meanwhile();
        }
        if (files::ERROR_CODE() == files::kDuplicateKey) {
            set_message(files::ERROR_TEXT());
            screen_.GO_TO_FIELD(kFirstEntry);
            if (ACTION == action::kChange) files::RELEASE(file_);
            return false;
        }
        if (!files::ERROR_TEXT().empty()) return unexpected_error();
        ACTION = action::kDone;
        return true;
    }

    // Another station changed the record in the buffer: its values are shown
    // and become the read copy, the edit is dropped, and nothing is written
    // until the form is completed again.
    bool changed_meanwhile() {
        set_message(conflict_message());
        screen_.GO_TO_FIELD(retry_field());
        screen::BEEP_SOUND();
        files::RELEASE(file_);
        read_copy_.assign(buffer(), buffer() + size_);
        screen_.SHOW_FIELDS();
        return false;
    }

    // An error the form does not expect: the stop window, and when the user
    // goes on, the form stays open with the edit and the error text. Nothing
    // was written, so ACTION keeps its value.
    bool unexpected_error() {
        std::string text(files::ERROR_TEXT());
        screen::PROGRAM_STOP(text);
        if (ACTION == action::kChange || ACTION == action::kDelete) files::RELEASE(file_);
        set_message(text);
        screen_.GO_TO_FIELD(retry_field());
        return false;
    }

    const FormTable& t_;
    files::File& file_;
    std::size_t size_;
    const int write_, confirm_;  // the frame's fields after the entries
    screen::Screen screen_;
    std::vector<unsigned char> read_copy_;
    Write write_op_ = Write::kAdd;
    std::int32_t record_number_ = 0;
};

}  // namespace

void set_message(std::string_view cp866_text) {
    std::memcpy(MESSAGE, cp866::fit(cp866_text, sizeof MESSAGE).data(), sizeof MESSAGE);
}

std::string_view mode_message(int request) {
    switch (request) {
        case action::kInsert:
            return "Добавление новой записи"_cp;
        case action::kChange:
            return "Изменение полей записи"_cp;
        case action::kDelete:
            return "Нажмите Enter для удаления записи"_cp;
    }
    return {};
}

std::string_view conflict_message() {
    return "Значение изменено другой станцией"_cp;
}

void run_form(const FormTable& table) {
    Run(table).run();
}

screen::ScreenDef window(int rows, int cols, std::initializer_list<screen::Text> labels,
                         int colon_col, int message_row, int message_col) {
    screen::ScreenDef def{
        .rows = rows,
        .cols = cols,
        .at = std::nullopt,
        .colour = colour::kWindow,
        .help = {},
        .elements = screen::double_frame(rows, cols, colour::kWhite),
        .displays = {{message_row, message_col, screen::Picture::string(30), colour::kMessage}},
        .fields = {}};
    std::set<int> label_rows;
    for (const screen::Text& text : labels) {
        def.elements.emplace_back(text);
        label_rows.insert(text.row);
    }
    for (int row : label_rows) def.elements.emplace_back(screen::Text{row, colon_col, ":", {}});
    return def;
}

}  // namespace forms
