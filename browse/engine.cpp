#include "browse/engine.hpp"

#include <string>

#include "browse/page_table.hpp"
#include "data/globals.hpp"
#include "runtime/term/keys.hpp"

namespace browse {

namespace {

std::uint64_t g_records_read = 0;

constexpr int kBar = 3;  // the list bar's field number

bool is_locator_key(int k) {
    return (k >= 32 && k <= 254) || k == key::BACKSPACE;
}

// One activation of a list: its screen, its page table and its variables.
class Engine {
public:
    explicit Engine(const ListDef& list)
        : d_(list),
          table_(list.row_buffer, list.row_size),
          scr_(list.screen),
          SEL_ROW(list.sel_row) {}

    void run() {
        open();
        accept_loop();
        table_.empty();
    }

private:
    // ---- Data-file reads, counted --------------------------------------------

    void next() {
        files::NEXT(d_.file);
        ++g_records_read;
    }
    void previous() {
        files::PREVIOUS(d_.file);
        ++g_records_read;
    }
    void get(std::int32_t record_number) {
        files::GET(d_.file, record_number);
        ++g_records_read;
    }
    bool read_failed() const { return !files::ERROR_TEXT().empty(); }

    // ---- Row steps ---------------------------------------------------------------

    void ROW_FROM_RECORD() {
        d_.row_from_record();
        d_.row_ptr = files::POINTER(d_.file);
    }
    void KEY_FROM_ROW() { d_.key_from_row(); }
    void ROW_TO_SCREEN() { scr_.SHOW_ROW(kBar, SEL_ROW); }

    // ---- Reading steps -------------------------------------------------------------

    void READ_SELECTED() {
        table_.fetch(SEL_ROW);
        get(d_.row_ptr);
    }

    // A failed read ends a step as the end of the file does: the buffer then
    // still holds the record before, which must not be shown twice.
    void STEP_FORWARD() {
        ROW_FOUND = false;
        for (;;) {
            if (files::EOF_(d_.file)) return;
            next();
            if (read_failed()) return;
            if (d_.filter == nullptr || d_.filter()) break;
        }
        ROW_FOUND = true;
        ROW_FROM_RECORD();
        table_.append();
        if (table_.fetch(table_.count() - d_.page_size)) table_.remove_current();
    }

    void STEP_BACK() {
        ROW_FOUND = false;
        for (;;) {
            if (files::BOF(d_.file)) return;
            previous();
            if (read_failed()) return;
            if (d_.filter == nullptr || d_.filter()) break;
        }
        ROW_FOUND = true;
        ROW_FROM_RECORD();
        table_.insert_at_front();
        if (table_.fetch(d_.page_size + 1)) table_.remove_current();
    }

    // Positions after the page: the last row's record is read again.
    void AFTER_PAGE() {
        table_.fetch(table_.count());
        KEY_FROM_ROW();
        files::SET(d_.key, d_.key, d_.row_ptr);
        next();
    }

    // Positions before the page: the first row's record is read again.
    void BEFORE_PAGE() {
        table_.fetch(1);
        KEY_FROM_ROW();
        files::SET(d_.key, d_.key, d_.row_ptr);
        previous();
    }

    // ---- Page steps ------------------------------------------------------------------

    // Shows the table's rows; the bar goes to TARGET_PTR's row when shown.
    // Rows beyond the count are left as they are.
    void DRAW_PAGE() {
        int keep = SEL_ROW;
        for (SEL_ROW = 1; SEL_ROW <= table_.count(); ++SEL_ROW) {
            table_.fetch(SEL_ROW);
            ROW_TO_SCREEN();
            if (d_.row_ptr == TARGET_PTR) keep = SEL_ROW;
        }
        SEL_ROW = static_cast<std::uint8_t>(keep);
        TARGET_PTR = 0;
        d_.clear_record();
    }

    void blank_area() { screen::BLANK_AREA(AREA_TOP, AREA_LEFT, d_.area_rows, d_.area_cols); }

    void TOP_PAGE() {
        blank_area();
        table_.empty();
        files::SET(d_.key);
        for (SEL_ROW = 1; SEL_ROW <= d_.page_size; ++SEL_ROW) {
            STEP_FORWARD();
            if (!ROW_FOUND) break;
        }
        SEL_ROW = 1;
        DRAW_PAGE();
    }

    void BOTTOM_PAGE() {
        int keep = SEL_ROW;
        blank_area();
        table_.empty();
        files::SET(d_.key);
        for (int row = d_.page_size; row >= 1; --row) {
            SEL_ROW = static_cast<std::uint8_t>(row);
            STEP_BACK();
            if (!ROW_FOUND) break;
        }
        SEL_ROW = static_cast<std::uint8_t>(keep);
        DRAW_PAGE();
    }

    // A page rebuilt from an emptied table that cannot be filled from its
    // starting record becomes the last page of the file.
    void PAGE_FORWARD() {
        int start_count = table_.count();
        for (int i = 0; i < d_.page_size; ++i) {
            STEP_FORWARD();
            if (!ROW_FOUND) {
                if (start_count == 0) {
                    BOTTOM_PAGE();
                    return;
                }
                break;
            }
        }
        DRAW_PAGE();
    }

    void PAGE_BACK() {
        for (int i = 0; i < d_.page_size; ++i) {
            STEP_BACK();
            if (!ROW_FOUND) break;
        }
        DRAW_PAGE();
    }

    // REQUIRES: the record buffer holds the target's key. TARGET_PTR 0: the
    // first record not below that key.
    void SHOW_AT_TARGET() {
        files::SET(d_.key, d_.key, TARGET_PTR);
        if (TARGET_PTR == 0) {
            next();
            TARGET_PTR = files::POINTER(d_.file);
            files::SKIP(d_.file, -1);
        }
        table_.empty();
        PAGE_FORWARD();
    }

    // The page again from its first row's place (or the record after it when
    // that one is gone).
    void RELOAD_PAGE() {
        table_.fetch(1);
        KEY_FROM_ROW();
        files::SET(d_.key, d_.key, d_.row_ptr);
        table_.empty();
        PAGE_FORWARD();
    }

    // ---- Opening and the accept loop --------------------------------------------

    void open() {
        ACTION_ON_ENTRY = ACTION;
        screen::PLACE_CURSOR();
        SEL_ROW = 1;
        AREA_TOP = scr_.FIELD_ROW(kBar);
        AREA_LEFT = scr_.FIELD_COL(kBar);
        HAS_RECORDS = true;
        LOCATOR.clear();
        LOCATOR_LEN = 0;
        if (ACTION == 4) {
            TARGET_PTR = files::POINTER(d_.file);
            if (TARGET_PTR == 0) {
                files::SET(d_.key, d_.key);
                next();
                TARGET_PTR = files::POINTER(d_.file);
            }
            SHOW_AT_TARGET();
        } else {
            SEL_ROW = 1;
            TOP_PAGE();
        }
        HAS_RECORDS = true;
    }

    void accept_loop() {
        for (;;) {
            ACTION = static_cast<std::int16_t>(ACTION_ON_ENTRY);
            scr_.ARM_KEY();
            scr_.ARM_KEY(key::CTRL_ESC);
            scr_.ARM_KEY(key::CTRL_ENTER);
            scr_.SET_BAR_ROWS(kBar, table_.count());
            scr_.ACCEPT();
            int k = scr_.LAST_KEY();
            int field = scr_.ACCEPTED_FIELD();
            if (k == key::CTRL_ESC) return;
            if (k == key::CTRL_ENTER && field != kBar) {
                scr_.STORE_FIELDS();
                scr_.GO_TO_FIELD(screen::Screen::kFieldJustLeft);
                scr_.GO_TO_FIELD();
                continue;
            }
            switch (field) {
                case 1:
                    if (k == key::ESC || !HAS_RECORDS) return;
                    break;
                case 2:
                    if (k == key::ESC) {
                        scr_.GO_TO_FIELD(1);
                        set_locator("");
                        screen::PLACE_CURSOR();
                    } else {
                        scr_.GO_TO_FIELD(kBar);
                        LOCATOR_LEN = 0;
                        if (d_.locator) place_locator_cursor();
                    }
                    break;
                case kBar:
                    if (selection()) return;
                    break;
                default:
                    break;
            }
        }
    }

    // ---- Selection handling -----------------------------------------------------

    // Returns true when the list is to be left (a lookup choice).
    bool selection() {
        if (table_.count() == 0) {
            insert_into_empty_list();
            return false;
        }
        int k = scr_.LAST_KEY();
        if (d_.locator) {
            edit_locator(k);
            if (is_locator_key(screen::PEEK_KEY())) return false;  // one search after the last
            if (LOCATOR_LEN > 0) locate();
        }
        switch (k) {
            case key::INS:
                d_.clear_record();
                ACTION = 1;
                get(0);
                d_.form();
                if (ACTION == 0) {
                    TARGET_PTR = files::POINTER(d_.file);
                    SHOW_AT_TARGET();
                }
                break;
            case key::ENTER:
            case key::CTRL_ENTER: {
                READ_SELECTED();
                bool readable = !read_failed();
                // A record gone meanwhile is no choice: the page is rebuilt.
                if (ACTION == 4 && k == key::ENTER && readable) {
                    ACTION = 0;
                    return true;
                }
                if (readable) {
                    ACTION = 2;
                    d_.form();
                    if (ACTION != 0) break;
                }
                TARGET_PTR = files::POINTER(d_.file);
                SHOW_AT_TARGET();
                break;
            }
            case key::DEL: {
                READ_SELECTED();
                if (read_failed()) break;
                ACTION = 3;
                d_.form();
                if (ACTION != 0) break;
                int keep = SEL_ROW;
                RELOAD_PAGE();
                SEL_ROW = static_cast<std::uint8_t>(keep);
                break;
            }
            case key::DOWN:
                AFTER_PAGE();
                STEP_FORWARD();
                if (ROW_FOUND) {
                    screen::SCROLL_AREA(AREA_TOP, AREA_LEFT, d_.area_rows, d_.area_cols,
                                        scr_.FIELD_HEIGHT(kBar));
                    table_.fetch(table_.count());
                    ROW_TO_SCREEN();
                }
                break;
            case key::PGDN:
                AFTER_PAGE();
                PAGE_FORWARD();
                break;
            case key::CTRL_PGDN:
                BOTTOM_PAGE();
                SEL_ROW = static_cast<std::uint8_t>(table_.count());
                break;
            case key::UP:
                BEFORE_PAGE();
                STEP_BACK();
                if (ROW_FOUND) {
                    screen::SCROLL_AREA(AREA_TOP, AREA_LEFT, d_.area_rows, d_.area_cols,
                                        -scr_.FIELD_HEIGHT(kBar));
                    table_.fetch(1);
                    ROW_TO_SCREEN();
                }
                break;
            case key::PGUP:
                BEFORE_PAGE();
                PAGE_BACK();
                break;
            case key::CTRL_PGUP:
                TOP_PAGE();
                SEL_ROW = 1;
                break;
            default:
                break;
        }
        return false;
    }

    // The bar had no row to stand on: the form is offered for a first
    // record; when the list is still empty afterwards it is left.
    void insert_into_empty_list() {
        d_.clear_record();
        scr_.STORE_FIELDS();
        ACTION = 1;
        get(0);
        d_.form();
        TARGET_PTR = files::POINTER(d_.file);
        TOP_PAGE();
        if (table_.count() == 0) {
            HAS_RECORDS = false;
            scr_.GO_TO_FIELD(1);
        }
    }

    // ---- The locator -----------------------------------------------------------

    // The display is written only when its text changes: a key that leaves
    // it as it was keeps the bar's row the area last written, under which
    // the form opens.
    void set_locator(std::string text) {
        if (text == LOCATOR) return;
        LOCATOR = std::move(text);
        if (d_.locator) scr_.SET_DISPLAY(d_.locator->display, LOCATOR);
    }

    void place_locator_cursor() {
        screen::PLACE_CURSOR(scr_.DISPLAY_ROW(d_.locator->display),
                             scr_.DISPLAY_COL(d_.locator->display) + LOCATOR_LEN);
    }

    std::string locator_text() const {
        std::string text = LOCATOR;
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    void edit_locator(int k) {
        if (k >= 32 && k <= 254) {
            if (LOCATOR_LEN < d_.locator->length) {
                set_locator(LOCATOR.substr(0, static_cast<std::size_t>(LOCATOR_LEN)) +
                            static_cast<char>(k));
                ++LOCATOR_LEN;
            }
        } else if (k == key::BACKSPACE) {
            if (LOCATOR_LEN > 0) {
                --LOCATOR_LEN;
                set_locator(LOCATOR.substr(0, static_cast<std::size_t>(LOCATOR_LEN)));
            }
        } else {
            LOCATOR_LEN = 0;
            set_locator("");
        }
        place_locator_cursor();
        d_.locator->key_from_text(locator_text());
    }

    // The first record not below the typed text, else the last record, becomes
    // the top row under the bar.
    void locate() {
        d_.locator->key_from_text(locator_text());
        files::SET(d_.key, d_.key);
        next();
        if (files::EOF_(d_.file) && read_failed()) {
            files::SET(d_.key);
            previous();
        }
        TARGET_PTR = files::POINTER(d_.file);
        files::SKIP(d_.file, -1);
        table_.empty();
        PAGE_FORWARD();
    }

    const ListDef& d_;
    PageTable table_;
    screen::Screen scr_;  // OPEN_SCREEN; closed when the activation ends

    std::uint8_t& SEL_ROW;
    int AREA_TOP = 0, AREA_LEFT = 0;
    bool ROW_FOUND = false;
    std::int32_t TARGET_PTR = 0;
    int ACTION_ON_ENTRY = 0;
    bool HAS_RECORDS = true;
    std::string LOCATOR;
    int LOCATOR_LEN = 0;
};

}  // namespace

void run(const ListDef& list) {
    Engine(list).run();
}

std::uint64_t records_read() {
    return g_records_read;
}

}  // namespace browse
