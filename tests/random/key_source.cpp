/*
 * Turns a seed into a list of key codes by drawing rows from a weighted table until enough keys
 * are there. A row adds one key, or a chunk: a user name or a date, closed by Enter. Everything
 * random comes from one Rng in a fixed order, so adding a draw, reordering rows or changing a
 * weight changes what a known seed produces. The same codes can be turned back into readable words
 * for a report.
 */
#include "tests/random/key_source.hpp"

#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"

namespace random_keys {

std::uint64_t Rng::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Scales instead of taking a remainder: with n = 4 and high bits 0xC0000000 the product shifted
// down by 32 is 3. The result stays below n because the high bits are below 2^32.
std::uint32_t Rng::below(std::uint32_t n) {
    // The high bits times n: bias below 2^-32, which a test does not notice.
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
}

const std::vector<std::string_view>& name_pool() {
    static const std::vector<std::string_view> pool = {
        "IVAN", "ПЕТЯ"_cp, "ANNA", "OLGA", "ВАСЯ"_cp, "ivan", "anna", "BORIS",
    };
    return pool;
}

namespace {

enum class Pick { Key, Latin, Small, Digit, Cyrillic, Other, Name, Date };

struct Weighted {
    Pick pick;
    // Rows of the other kinds hold 0 here and it is not read.
    int key;  // for Pick::Key
    std::uint32_t weight;
};

// Per mille, roughly. Esc and Ctrl+Esc are kept rare enough that a run gets
// past the main menu: at the name field the first Esc ends the program.
constexpr Weighted kTable[] = {
    {Pick::Key, key::ENTER, 120},
    {Pick::Key, key::ESC, 50},
    {Pick::Key, key::CTRL_ENTER, 30},
    {Pick::Key, key::CTRL_ESC, 20},
    {Pick::Key, key::INS, 40},
    {Pick::Key, key::DEL, 25},
    {Pick::Key, key::UP, 30},
    {Pick::Key, key::DOWN, 30},
    {Pick::Key, key::LEFT, 15},
    {Pick::Key, key::RIGHT, 15},
    {Pick::Key, key::PGUP, 15},
    {Pick::Key, key::PGDN, 15},
    {Pick::Key, key::CTRL_PGUP, 8},
    {Pick::Key, key::CTRL_PGDN, 8},
    {Pick::Key, key::HOME, 10},
    {Pick::Key, key::END, 10},
    {Pick::Key, key::TAB, 12},
    {Pick::Key, key::BACKSPACE, 20},
    {Pick::Key, key::F1, 10},
    {Pick::Key, ' ', 8},
    {Pick::Latin, 0, 30},
    {Pick::Small, 0, 15},
    {Pick::Digit, 0, 30},
    {Pick::Cyrillic, 0, 15},
    {Pick::Other, 0, 10},
    {Pick::Name, 0, 60},
    {Pick::Date, 0, 20},
};

// Weights count relative to this sum, so one row can change without the others being adjusted to
// reach a fixed total.
constexpr std::uint32_t total_weight() {
    std::uint32_t sum = 0;
    for (const Weighted& w : kTable) sum += w.weight;
    return sum;
}

// Capital and small letters at both ends of each CP866 range, and Ё ё.
constexpr int kCyrillic[] = {0x80, 0x8F, 0x9F, 0xA0, 0xAF, 0xE0, 0xEF, 0xF0, 0xF1};

// The named keys no screen mentions, which must do no harm either.
constexpr int kOtherNamed[] = {key::SHIFT_TAB, key::CTRL_LEFT, key::CTRL_RIGHT, key::SHIFT_F1,
                               key::CTRL_HOME, key::CTRL_END,  key::F3,         key::F4,
                               key::F5,        key::F6,        key::F7,         key::F8,
                               key::F9,        key::F11,       key::F12};

// Any character a terminal can send (the decoder never yields 127), or one
// of the other named keys.
int other_key(Rng& rng) {
    if (rng.below(4) == 0) return kOtherNamed[rng.below(std::size(kOtherNamed))];
    // The draw gives 32 to 254; codes from 127 up then move by one, so 126 stays, 127 becomes 128
    // and 254 becomes 255. That closes the gap at 127 without drawing again.
    int code = 32 + static_cast<int>(rng.below(255 - 32));
    return code >= 127 ? code + 1 : code;
}

void add_date(Rng& rng, std::vector<int>& out) {
    // Mostly real dates; day 29 to 31 sometimes is not one.
    int day = 1 + static_cast<int>(rng.below(31));
    // Each part is drawn in its own statement, which fixes the order of the draws.
    int month = 1 + static_cast<int>(rng.below(12));
    int year = static_cast<int>(rng.below(100));
    // Two digits per part, with a leading zero: day 7, month 12, year 5 is typed as 071205.
    for (int part : {day, month, year}) {
        out.push_back('0' + part / 10);
        out.push_back('0' + part % 10);
    }
    out.push_back(key::ENTER);
}

}  // namespace

std::vector<int> make_keys(std::uint64_t seed, std::size_t count) {
    Rng rng(seed);
    std::vector<int> keys;
    // The last chunk may run past count: a date is seven keys, so up to six too many. The spare
    // room avoids a reallocation for them.
    keys.reserve(count + 16);
    while (keys.size() < count) {
        // Since r is below the sum of the weights, the walk stops inside the table. With r = 130
        // the first row takes off its 120 and the remaining 10 falls in the second row, Esc.
        std::uint32_t r = rng.below(total_weight());
        const Weighted* w = kTable;
        while (r >= w->weight) r -= (w++)->weight;
        switch (w->pick) {
            case Pick::Key:
                keys.push_back(w->key);
                break;
            case Pick::Latin:
                keys.push_back('A' + static_cast<int>(rng.below(26)));
                break;
            case Pick::Small:
                keys.push_back('a' + static_cast<int>(rng.below(26)));
                break;
            case Pick::Digit:
                keys.push_back('0' + static_cast<int>(rng.below(10)));
                break;
            case Pick::Cyrillic:
                keys.push_back(kCyrillic[rng.below(std::size(kCyrillic))]);
                break;
            case Pick::Other:
                keys.push_back(other_key(rng));
                break;
            case Pick::Name: {
                const auto& pool = name_pool();
                // Where char is signed, CP866 letters from 0x80 up would otherwise become negative
                // key codes.
                for (char c : pool[rng.below(static_cast<std::uint32_t>(pool.size()))])
                    keys.push_back(static_cast<unsigned char>(c));
                keys.push_back(key::ENTER);
                break;
            }
            case Pick::Date:
                add_date(rng, keys);
                break;
        }
    }
    // Cuts the overshoot, so the list may end in the middle of a name or date.
    keys.resize(count);
    return keys;
}

std::uint64_t station_seed(std::uint64_t seed, int station) {
    // The multiplier spreads neighbouring station numbers over many bits, and one step of the
    // generator mixes them further.
    Rng rng(seed ^ (0xA5A5A5A5ull * static_cast<std::uint64_t>(station)));
    return rng.next();
}

std::string describe(const std::vector<int>& keys) {
    std::string out;
    bool in_text = false;
    for (int k : keys) {
        bool printable = k >= 32 && k < 256;
        if (in_text && !printable) out += '"';
        // A space goes between items but not inside a run of characters: I, V, Enter gives "IV" in
        // quotes, a space, then Enter. The closing quote has to be added before this space.
        if (!out.empty() && !(in_text && printable)) out += ' ';
        if (printable) {
            if (!in_text) out += '"';
            cp866::append_utf8(out, cp866::glyph(static_cast<std::uint8_t>(k)));
        } else {
            out += key::name(k);
        }
        in_text = printable;
    }
    if (in_text) out += '"';
    return out;
}

}  // namespace random_keys
