#pragma once
// The screen, keyboard and help services: the 80x25 CP866 cell screen,
// windows with texts, colour areas and fields, the field editor and ACCEPT,
// help, the program-stop window. Procedures describe a screen as data
// (ScreenDef), open it as a Screen object (OPEN_SCREEN) and run one loop
// around ACCEPT. Rows and columns are 1-based: inside a ScreenDef counted
// from the window's top-left corner, everywhere else on the whole screen.
//
// REQUIRES: a Session is alive (it binds the services to a terminal).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/term/keys.hpp"
#include "runtime/term/terminal.hpp"

namespace screen {

// ---- Variables bound to fields ---------------------------------------------

// A field's variable: a fixed-length CP866 text (blank-padded) or a number.
// It refers to storage that outlives the screen (a record buffer, a global or
// a procedure's local). Numbers other than plain integers (a record's LONG or
// packed DECIMAL) bind through any type with get() and set(std::int64_t).
class Var {
public:
    Var() = default;  // none
    template <std::size_t N>
    Var(char (&text)[N]) : text_(text), size_(N) {}
    Var(char* text, std::size_t size) : text_(text), size_(size) {}
    Var(std::int32_t& n)
        : Var(&n, &get_int<std::int32_t>, &set_int<std::int32_t>, limits<std::int32_t>()) {}
    Var(std::int16_t& n)
        : Var(&n, &get_int<std::int16_t>, &set_int<std::int16_t>, limits<std::int16_t>()) {}
    Var(std::uint8_t& n)
        : Var(&n, &get_int<std::uint8_t>, &set_int<std::uint8_t>, limits<std::uint8_t>()) {}
    template <class T>
    requires requires(T& t, std::int64_t v) {
        { t.get() } -> std::convertible_to<std::int64_t>;
        t.set(v);
    }
    Var(T& n) : number_(&n), get_(&get_obj<T>), set_(&set_obj<T>) {}

    // Whether a number variable can hold `value` (a text variable takes any).
    bool holds(std::int64_t value) const { return value >= min_ && value <= max_; }

    bool empty() const { return text_ == nullptr && number_ == nullptr; }
    bool is_text() const { return text_ != nullptr; }
    bool is_number() const { return number_ != nullptr; }

    // The text, or the number written in decimal.
    std::string text() const;
    // Stores a text: a text variable takes it blank-padded or cut to its size;
    // a number takes its decimal value (0 when it has none).
    void set_text(std::string_view value) const;
    // The number, or a text read as a decimal number.
    std::int64_t number() const;
    void set_number(std::int64_t value) const;

private:
    struct Range {
        std::int64_t min, max;
    };
    template <class I>
    static constexpr Range limits() {
        return {std::numeric_limits<I>::min(), std::numeric_limits<I>::max()};
    }
    Var(void* n, std::int64_t (*get)(void*), void (*set)(void*, std::int64_t), Range r)
        : number_(n), get_(get), set_(set), min_(r.min), max_(r.max) {}

    template <class I>
    static std::int64_t get_int(void* p) {
        return *static_cast<I*>(p);
    }
    template <class I>
    static void set_int(void* p, std::int64_t v) {
        *static_cast<I*>(p) = static_cast<I>(v);
    }
    template <class T>
    static std::int64_t get_obj(void* p) {
        return static_cast<T*>(p)->get();
    }
    template <class T>
    static void set_obj(void* p, std::int64_t v) {
        static_cast<T*>(p)->set(v);
    }

    char* text_ = nullptr;
    std::size_t size_ = 0;
    void* number_ = nullptr;
    std::int64_t (*get_)(void*) = nullptr;
    void (*set_)(void*, std::int64_t) = nullptr;
    // What a plain integer variable holds; an object with get() and set()
    // (a record's LONG or DECIMAL) keeps what it can of any value itself.
    std::int64_t min_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t max_ = std::numeric_limits<std::int64_t>::max();
};

// ---- Pictures ----------------------------------------------------------------

// How a value is shown and taken in a field.
struct Picture {
    enum class Kind {
        String,  // n characters of text
        Date,    // dd-mm-yy from a day number, a blank for a leading zero of the day; 0: blank
        Phone,   // six digits as three pairs joined by "-", zeros shown
    };
    Kind kind = Kind::String;
    int width = 0;

    static constexpr Picture string(int n) { return {Kind::String, n}; }
    static constexpr Picture date() { return {Kind::Date, 8}; }
    static constexpr Picture phone() { return {Kind::Phone, 8}; }
};

// The text a picture shows for a variable's value (exactly width characters).
std::string format(const Picture& picture, const Var& var);
// Stores the text of a field through its picture; false when the picture
// cannot read it (an impossible date, a number too large for its variable),
// and then nothing is stored.
bool store(const Picture& picture, std::string_view shown, const Var& var);

// ---- Screen descriptions -------------------------------------------------------

struct Position {
    int row;
    int col;
};

// A text; without a colour it takes the colour of the cells beneath.
struct Text {
    int row, col;
    std::string_view text;  // CP866
    std::optional<std::uint8_t> colour;
};

// A rectangle painted in a colour (the characters stay).
struct Area {
    int row, col, rows, cols;
    std::uint8_t colour;
};

using Element = std::variant<Text, Area>;

// The double-line frame of a window of the given size.
std::vector<Element> double_frame(int rows, int cols, std::uint8_t colour);
// A single-line box; `dividers` are the window columns of its inner "┬ │ ┴".
std::vector<Element> single_box(int row, int col, int rows, int cols, std::vector<int> dividers,
                                std::uint8_t colour);

// A display field (not in the numbered field order): its value is the text it
// shows, set and read back through its picture. Showing it does not move the
// place floating windows open at.
struct Display {
    int row, col;
    Picture picture;
    std::optional<std::uint8_t> colour;  // none: the colour of the cells beneath
};

struct EntryOptions {
    bool required = false;   // a blank text cannot complete
    bool upper = false;      // Latin a-z typed become A-Z
    bool left = false;       // leading blanks removed on completion
    bool overwrite = false;  // typing replaces the character at the cursor
    bool num_lock = false;   // the keypad types digits
};

struct StopField {  // completes at once going forward; takes no input
    int row, col;
};

struct EntryField {
    int row, col;
    Picture picture;
    Var var;
    EntryOptions options;
    std::uint8_t colour;
    std::optional<std::uint8_t> edit_colour;  // none: the reverse of `colour`
    std::string_view help;                    // topic; empty: the screen's
};

struct PauseField {  // waits for a key: Esc or Up go back a field, any other completes
    int row, col;
    std::string_view prompt;
};

struct MenuItem {
    int row, col;
    std::string_view text;
    std::uint8_t colour;
    std::uint8_t chosen_colour;
};

// A menu; its variable holds the text of the item last chosen, by which the
// highlight is found again (blank: the first item).
struct MenuField {
    Var var;
    std::vector<MenuItem> items;
};

// One column of a list bar's repeat group, shown through its picture from its
// variable by Screen::SHOW_ROW.
struct ListColumn {
    int col;
    Picture picture;
    Var var;
    std::optional<std::uint8_t> colour;  // none: the colour of the cells beneath
};

// The list bar over a repeat group of `rows` rows. Its variable (a byte) is
// the bar's row: where it starts, and where it stood when it completed.
struct ListBarField {
    int row, col, width, rows;
    Var var;
    std::vector<ListColumn> columns;
};

using FieldDef = std::variant<StopField, EntryField, PauseField, MenuField, ListBarField>;

struct ScreenDef {
    int rows, cols;
    std::optional<Position> at;  // top-left on the screen; none: floating
    std::uint8_t colour;         // the window's blank
    std::string_view help;       // the screen's help topic
    std::vector<Element> elements;
    std::vector<Display> displays;
    std::vector<FieldDef> fields;  // field 1 is fields[0]
};

// ---- An open screen --------------------------------------------------------------

// OPEN_SCREEN: the window is drawn (saving what it covers), the field list
// built, field 1 current and LAST_KEY 0. Destroying it gives the covered
// cells back.
class Screen {
public:
    explicit Screen(const ScreenDef& def);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    static constexpr int kFieldJustLeft = -16384;

    // Edits fields from the current one; returns when one is completed going
    // forward or an armed key is pressed.
    void ACCEPT();
    int ACCEPTED_FIELD() const;
    int CURRENT_FIELD() const;
    int LAST_KEY() const;
    int CHOSEN_ITEM() const;

    void GO_TO_FIELD(int field);  // kFieldJustLeft: the field ACCEPT returned from
    void GO_TO_FIELD();           // run-through of the current field and those after it

    void ARM_KEY();  // none armed
    void ARM_KEY(int code);

    void SHOW_FIELDS();  // variables to fields
    void SHOW_FIELDS(int field);
    void STORE_FIELDS();  // shown texts to variables
    void STORE_FIELDS(int field);

    // Screen position and height of a field (a list bar: its top row and
    // height of one row's bar, i.e. 1).
    int FIELD_ROW(int field) const;
    int FIELD_COL(int field) const;
    int FIELD_HEIGHT(int field) const;

    // Display fields, by their index in ScreenDef::displays (from 0).
    void SET_DISPLAY(int display, std::string_view text);
    void SET_DISPLAY(int display, std::int64_t number);
    std::string DISPLAY_TEXT(int display) const;
    std::int64_t DISPLAY_NUMBER(int display) const;  // read back through its picture
    int DISPLAY_ROW(int display) const;
    int DISPLAY_COL(int display) const;

    // Writes the repeat-group columns of list row `row` (1-based) of a list
    // bar from their variables.
    void SHOW_ROW(int field, int row);
    // Rows 1..rows of the list bar's repeat group hold a row; the others are
    // blank, and the bar never rests on them. Until it is set, every row
    // holds one.
    void SET_BAR_ROWS(int field, int rows);

    // A disabled field is passed over in both directions (a form in delete
    // mode disables its entries).
    void ENABLE_FIELD(int field, bool enabled);

private:
    struct Impl;
    Impl* impl_;
};

// ---- Services of the whole screen ---------------------------------------------------

void PLACE_CURSOR(int row, int col);
void PLACE_CURSOR();  // hidden
// The key waiting, not taken; 0 when none. It does not show the screen: it
// does not wait, and the screen is shown when the program next does.
int PEEK_KEY();
void BLANK_AREA();  // the whole screen, in the current colour
// A rectangle, a value and a scroll take the current colour while it is
// forced; otherwise only the characters change and the cells keep their
// colours (a window's colour areas survive a list blanked inside them).
void BLANK_AREA(int row, int col, int rows, int cols);
void SHOW_VALUE(int row, int col, std::string_view text);
void SCROLL_AREA(int row, int col, int rows, int cols, int lines);  // lines > 0: contents up
// Later output in this colour; while set it also replaces the colours that
// screens, texts and fields ask for, and a highlight is its reverse.
void SET_COLOURS(int foreground, int background, std::optional<int> border = std::nullopt);
void SET_COLOURS();  // no longer forced
void BEEP_SOUND();
// The screen as drawn so far is shown now: before the program waits on
// something other than a key. (Waiting for a key shows it anyway; the
// services themselves only draw.)
void flush();
void SET_HELP(std::string_view file_name);
// The window "Program Stop": Enter returns, Esc ends the program (ProgramEnd
// with code 1).
void PROGRAM_STOP(std::string_view text);

// Thrown to end the program with an exit code; main() catches it.
struct ProgramEnd {
    int code;
};

// Binds the services to a terminal for its lifetime: a blank light-grey-on-
// black screen, no window open. The terminal is sent a frame whenever the
// program waits for a key or calls flush(), and when the Session ends.
class Session {
public:
    explicit Session(term::Terminal& terminal);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const term::Frame& frame() const;  // what the program shows now
};

}  // namespace screen
