#include "browse/engine.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "browse/page_table.hpp"
#include "data/fields.hpp"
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

unsigned char folded(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// One activation of a list: its screen, its page table and its variables.
class Engine {
public:
    explicit Engine(const ListDef& list)
        : d_(list),
          table_(list.row),
          key_decl_(list.file.decl().keys.at(list.key.index())),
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
    // still holds the record before, which must not be shown twice. A record
    // past the list's range ends it too: none after it can belong.
    void STEP_FORWARD() {
        ROW_FOUND = false;
        if (past_range_end_) return;
        for (;;) {
            if (files::EOF_(d_.file)) return;
            next();
            if (read_failed()) return;
            int side = range_side();
            if (side == 0) break;
            if (side > 0) {
                past_range_end_ = true;
                return;
            }
        }
        past_range_start_ = false;
        ROW_FOUND = true;
        ROW_FROM_RECORD();
        table_.append();
        if (table_.fetch(table_.count() - d_.page_size)) table_.remove_current();
    }

    void STEP_BACK() {
        ROW_FOUND = false;
        if (past_range_start_) return;
        for (;;) {
            if (files::BOF(d_.file)) return;
            previous();
            if (read_failed()) return;
            int side = range_side();
            if (side == 0) break;
            if (side < 0) {
                past_range_start_ = true;
                return;
            }
        }
        past_range_end_ = false;
        ROW_FOUND = true;
        ROW_FROM_RECORD();
        table_.insert_at_front();
        if (table_.fetch(d_.page_size + 1)) table_.remove_current();
    }

    // Positions strictly after the page's last row, by its key value and
    // record number, so that the next NEXT reads a record that was not on
    // the page even when another station deleted or changed that row.
    void AFTER_PAGE() {
        table_.fetch(table_.count());
        KEY_FROM_ROW();
        set_at(d_.row_ptr == INT32_MAX ? INT32_MAX : d_.row_ptr + 1);
    }

    // Positions strictly before the page's first row: PREVIOUS then reads the
    // greatest entry not above (key, ROW_PTR - 1), which is below the row.
    void BEFORE_PAGE() {
        table_.fetch(1);
        KEY_FROM_ROW();
        set_at(d_.row_ptr - 1);
    }

    // ---- Positioning and the list's range -----------------------------------

    // SET(key, key, n): the first entry not below the buffer's key value and
    // record number n.
    void set_at(std::int32_t record_number) {
        files::SET(d_.key, d_.key, record_number);
        past_range_start_ = past_range_end_ = false;
    }

    // SET(key, key): the first entry not below the buffer's key value.
    void set_at_value() {
        files::SET(d_.key, d_.key);
        past_range_start_ = past_range_end_ = false;
    }

    // SET(key) without a value: NEXT reads the list's first record, PREVIOUS
    // its last. With a range, the key's first component is the range's text
    // and the others their lowest (highest) values.
    void set_at_end(bool last) {
        if (!d_.range) {
            files::SET(d_.key);
            past_range_start_ = past_range_end_ = false;
            return;
        }
        unsigned char* record = d_.file.buffer();
        for (std::size_t i = 0; i < key_decl_.parts.size(); ++i) {
            const files::KeyPart& part = key_decl_.parts[i];
            unsigned char* field = record + part.offset;
            if (i == 0) {
                std::memset(field, ' ', part.size);
                std::memcpy(field, d_.range->data(), std::min(part.size, d_.range->size()));
            } else if (part.type == files::PartType::Long) {
                data::Long edge;
                edge.set(last ? INT32_MAX : INT32_MIN);
                std::memcpy(field, edge.bytes.data(), edge.bytes.size());
            } else {
                std::memset(field, last ? 0xFF : 0x00, part.size);
            }
        }
        set_at(last ? INT32_MAX : 0);
    }

    // Where the record buffer's key lies against the range: below (-1), in
    // it (0) or above (1). Without a range every record is in it.
    int range_side() const {
        if (!d_.range) return 0;
        const files::KeyPart& part = key_decl_.parts.front();
        const auto* field = d_.file.buffer() + part.offset;
        for (std::size_t i = 0; i < part.size; ++i) {
            unsigned char want =
                i < d_.range->size() ? static_cast<unsigned char>((*d_.range)[i]) : ' ';
            unsigned char have = field[i];
            if (key_decl_.fold_latin) {
                want = folded(want);
                have = folded(have);
            }
            if (have != want) return have < want ? -1 : 1;
        }
        return 0;
    }

    // A position taken from the record buffer that lies before the range
    // moves to the range's start, so that no step reads the records of the
    // key below it.
    void keep_within_range() {
        if (range_side() < 0) set_at_end(false);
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
        set_at_end(false);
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
        set_at_end(true);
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
        set_at(TARGET_PTR);
        if (TARGET_PTR == 0) {
            next();
            TARGET_PTR = files::POINTER(d_.file);
            files::SKIP(d_.file, -1);
        }
        keep_within_range();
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
                keep_within_range();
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

    // The keys that move over the list.
    void move(int k) {
        switch (k) {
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
        if (files::EOF_(d_.file) && read_failed()) {
            set_at_end(true);
            previous();
        }
        TARGET_PTR = files::POINTER(d_.file);
        files::SKIP(d_.file, -1);
        table_.empty();
        PAGE_FORWARD();
    }

    const ListDef& d_;
    PageTable table_;
    const files::KeyDecl& key_decl_;
    screen::Screen scr_;  // OPEN_SCREEN; closed when the activation ends

    std::uint8_t& SEL_ROW;
    int AREA_TOP = 0, AREA_LEFT = 0;
    bool ROW_FOUND = false;
    std::int32_t TARGET_PTR = 0;
    int ACTION_ON_ENTRY = 0;
    bool HAS_RECORDS = true;
    std::string LOCATOR;
    int LOCATOR_LEN = 0;
    // A step in this direction found a record past the range: none follows.
    bool past_range_start_ = false, past_range_end_ = false;
};

}  // namespace

void run(const ListDef& list) {
    Engine(list).run();
}

std::uint64_t records_read() {
    return g_records_read;
}

}  // namespace browse
