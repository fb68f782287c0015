#include "browse/engine.hpp"

#include <limits>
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

bool is_move_key(int k) {
    return k == key::DOWN || k == key::UP || k == key::PGDN || k == key::PGUP ||
           k == key::CTRL_PGDN || k == key::CTRL_PGUP;
}

// The way a step goes along the list's key.
enum class Direction { Forward, Back };

Direction opposite(Direction dir) {
    return dir == Direction::Forward ? Direction::Back : Direction::Forward;
}

// One activation of a list: its screen, its page table and its variables.
class Engine {
public:
    explicit Engine(const ListDef& list)
        : d_(list), table_(list.row), scr_(list.screen), SEL_ROW(list.sel_row) {}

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

    // STEP_FORWARD and STEP_BACK: the next record in that direction becomes a
    // row at that end of the table, and a full table gives up the row at the
    // other end. A failed read ends a step as the end of the list does (the
    // services bound the steps to the list's range): the buffer then still
    // holds the record before, which must not be shown twice.
    void step(Direction dir) {
        ROW_FOUND = false;
        dir == Direction::Forward ? next() : previous();
        if (read_failed()) return;
        ROW_FOUND = true;
        ROW_FROM_RECORD();
        if (dir == Direction::Forward) {
            table_.append();
            if (table_.fetch(table_.count() - d_.page_size)) table_.remove_current();
        } else {
            table_.insert_at_front();
            if (table_.fetch(d_.page_size + 1)) table_.remove_current();
        }
    }

    // AFTER_PAGE and BEFORE_PAGE: positions strictly beyond the page's edge row
    // in that direction, by its key value and record number, so that the next
    // step reads a record that was not on the page even when another station
    // deleted or changed that row. Forward: the first entry not below (key,
    // ROW_PTR + 1); back: PREVIOUS reads the greatest entry not above (key,
    // ROW_PTR - 1), which is below the row.
    void beyond_page(Direction dir) {
        const bool forward = dir == Direction::Forward;
        table_.fetch(forward ? table_.count() : 1);
        KEY_FROM_ROW();
        if (forward)
            set_at(d_.row_ptr == std::numeric_limits<std::int32_t>::max() ? d_.row_ptr
                                                                          : d_.row_ptr + 1);
        else
            set_at(d_.row_ptr - 1);
    }

    // ---- Positioning, always within the list's range ---------------------------------

    // SET(key, key, n): the first entry not below the buffer's key value and
    // record number n.
    void set_at(std::int32_t record_number) { files::SET(d_.key, d_.key, record_number, d_.range); }

    // SET(key, key): the first entry not below the buffer's key value.
    void set_at_value() { files::SET(d_.key, d_.key, d_.range); }

    // SET(key): NEXT reads the list's first record, PREVIOUS its last.
    void set_at_ends() { files::SET(d_.key, d_.range); }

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

    // TOP_PAGE and BOTTOM_PAGE: the page at that end of the list, read from
    // the end inwards. The top page puts the
    // bar on its first row; the bottom page leaves the bar's row as it was.
    void end_page(Direction end) {
        blank_area();
        table_.empty();
        set_at_ends();
        for (int i = 0; i < d_.page_size; ++i) {
            step(opposite(end));
            if (!ROW_FOUND) break;
        }
        if (end == Direction::Back) SEL_ROW = 1;
        DRAW_PAGE();
    }

    // PAGE_FORWARD and PAGE_BACK: up to a page of steps in that direction. A
    // page rebuilt from an emptied table that cannot be filled from its
    // starting record becomes the page at the list's end in that direction.
    void page(Direction dir) {
        int start_count = table_.count();
        for (int i = 0; i < d_.page_size; ++i) {
            step(dir);
            if (!ROW_FOUND) {
                if (start_count == 0) {
                    end_page(dir);
                    return;
                }
                break;
            }
        }
        DRAW_PAGE();
    }

    // The named steps the lists take in one direction only; the others are
    // taken as step(), beyond_page(), end_page() and page() of the key's
    // direction.
    void TOP_PAGE() { end_page(Direction::Back); }
    void PAGE_FORWARD() { page(Direction::Forward); }

    // REQUIRES: the record buffer holds the target's key. TARGET_PTR 0: the
    // first record not below that key, sought along the whole key, so that a
    // target beyond the list's range (another user's) takes no row and the
    // bar keeps its row. The page starts at the target, or at the end of the
    // range nearest to it.
    void SHOW_AT_TARGET() {
        if (TARGET_PTR == 0) {
            files::SET(d_.key, d_.key);
            next();
            TARGET_PTR = files::POINTER(d_.file);
        }
        set_at(TARGET_PTR);
        table_.empty();
        PAGE_FORWARD();
    }

    // The page again from its first row's place (or the record after it when
    // that one is gone).
    void RELOAD_PAGE() {
        table_.fetch(1);
        KEY_FROM_ROW();
        set_at(d_.row_ptr);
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
        reading([&] { show_first_page(); });
        HAS_RECORDS = true;
    }

    // Lookup mode: the page at the file's current record, or at the first
    // key not below the record buffer's; otherwise the first page.
    void show_first_page() {
        if (ACTION == action::kPickMember) {
            TARGET_PTR = files::POINTER(d_.file);
            if (TARGET_PTR == 0) {
                set_at_value();
                next();
                TARGET_PTR = files::POINTER(d_.file);
            }
            SHOW_AT_TARGET();
        } else {
            SEL_ROW = 1;
            TOP_PAGE();
        }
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
            if (LOCATOR_LEN > 0) reading([&] { locate(); });
        }
        switch (k) {
            case key::INS:
                d_.clear_record();
                ACTION = action::kInsert;
                get(0);
                d_.form();
                if (ACTION == action::kDone) reading([&] { show_current(); });
                break;
            case key::ENTER:
            case key::CTRL_ENTER: {
                READ_SELECTED();
                bool readable = !read_failed();
                // A record gone meanwhile is no choice: the page is rebuilt.
                if (ACTION == action::kPickMember && k == key::ENTER && readable) {
                    ACTION = action::kDone;
                    return true;
                }
                if (readable) {
                    ACTION = action::kChange;
                    d_.form();
                    if (ACTION != action::kDone) break;
                }
                reading([&] { show_current(); });
                break;
            }
            case key::DEL: {
                READ_SELECTED();
                if (read_failed()) break;
                ACTION = action::kDelete;
                d_.form();
                if (ACTION != action::kDone) break;
                int keep = SEL_ROW;
                reading([&] { RELOAD_PAGE(); });
                SEL_ROW = static_cast<std::uint8_t>(keep);
                break;
            }
            default:
                if (is_move_key(k)) reading([&] { move(k); });
                break;
        }
        return false;
    }

    // The keys that move over the list: Down and Up a row, PgDn and PgUp a
    // page, Ctrl+PgDn and Ctrl+PgUp to the list's end.
    void move(int k) {
        const Direction dir = k == key::DOWN || k == key::PGDN || k == key::CTRL_PGDN
                                  ? Direction::Forward
                                  : Direction::Back;
        switch (k) {
            case key::DOWN:
            case key::UP:
                scroll_a_row(dir);
                break;
            case key::PGDN:
            case key::PGUP:
                beyond_page(dir);
                page(dir);
                break;
            case key::CTRL_PGDN:
            case key::CTRL_PGUP:
                end_page(dir);
                SEL_ROW = static_cast<std::uint8_t>(dir == Direction::Forward ? table_.count() : 1);
                break;
            default:
                break;
        }
    }

    // The row beyond the page's edge comes in at that edge; the area scrolls
    // away from it.
    void scroll_a_row(Direction dir) {
        beyond_page(dir);
        step(dir);
        if (!ROW_FOUND) return;
        const int rows = scr_.FIELD_HEIGHT(kBar);
        screen::SCROLL_AREA(AREA_TOP, AREA_LEFT, d_.area_rows, d_.area_cols,
                            dir == Direction::Forward ? rows : -rows);
        table_.fetch(dir == Direction::Forward ? table_.count() : 1);
        ROW_TO_SCREEN();
    }

    // The page around the file's current record (the one a form wrote, or
    // none), with the bar on it.
    void show_current() {
        TARGET_PTR = files::POINTER(d_.file);
        SHOW_AT_TARGET();
    }

    // The reads of one step share one lock where every read would take one
    // (a network file system); a form is never called inside.
    template <class Step>
    void reading(Step step) {
        files::ReadScope scope(d_.file);
        step();
    }

    // The bar had no row to stand on: the form is offered for a first
    // record; when the list is still empty afterwards it is left.
    void insert_into_empty_list() {
        d_.clear_record();
        scr_.STORE_FIELDS();
        ACTION = action::kInsert;
        get(0);
        d_.form();
        reading([&] {
            TARGET_PTR = files::POINTER(d_.file);
            TOP_PAGE();
        });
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
        set_at_value();
        next();
        if (read_failed()) {
            set_at_ends();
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
