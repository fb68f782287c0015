#include "runtime/term/decoder.hpp"

#include <algorithm>
#include <vector>

#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"

namespace term {

namespace {

constexpr std::uint8_t kEscByte = 0x1B;
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

// Every key sequence the decoder knows, unmodified; the modified forms
// ("\E[1;5A", "\E[5;5~", rxvt's "\E[5^", kitty's "\E[13;5u", modifyOtherKeys'
// "\E[27;5;13~") are read into the same entries by parse().
struct Entry {
    std::string_view bytes;
    int key;
};
constexpr Entry kSequences[] = {
    // Cursor keys: normal (CSI) and application (SS3) mode.
    {"\x1b[A", key::UP},
    {"\x1bOA", key::UP},
    {"\x1b[B", key::DOWN},
    {"\x1bOB", key::DOWN},
    {"\x1b[C", key::RIGHT},
    {"\x1bOC", key::RIGHT},
    {"\x1b[D", key::LEFT},
    {"\x1bOD", key::LEFT},
    {"\x1b[H", key::HOME},
    {"\x1bOH", key::HOME},
    {"\x1b[F", key::END},
    {"\x1bOF", key::END},
    // Editing keypad; 1~/4~ Home/End of the Linux console, tmux and screen,
    // 7~/8~ of rxvt.
    {"\x1b[1~", key::HOME},
    {"\x1b[7~", key::HOME},
    {"\x1b[4~", key::END},
    {"\x1b[8~", key::END},
    {"\x1b[2~", key::INS},
    {"\x1b[3~", key::DEL},
    {"\x1b[5~", key::PGUP},
    {"\x1b[6~", key::PGDN},
    {"\x1b[Z", key::SHIFT_TAB},
    // rxvt: Shift+arrows as CSI a-d, Ctrl+Left/Right as SS3 d/c.
    {"\x1b[a", key::UP},
    {"\x1b[b", key::DOWN},
    {"\x1b[c", key::RIGHT},
    {"\x1b[d", key::LEFT},
    {"\x1bOc", key::CTRL_RIGHT},
    {"\x1bOd", key::CTRL_LEFT},
    // F1-F4: SS3 (xterm, VTE), CSI 11~-14~ (rxvt), CSI P-S with modifiers
    // (xterm, kitty; kitty's F3 is 13~), "\E[[A".. (the Linux console).
    // F2 is Ctrl+Enter and F10 Ctrl+Esc, for terminals that cannot send those.
    {"\x1bOP", key::F1},
    {"\x1b[11~", key::F1},
    {"\x1b[P", key::F1},
    {"\x1b[[A", key::F1},
    {"\x1bOQ", key::CTRL_ENTER},
    {"\x1b[12~", key::CTRL_ENTER},
    {"\x1b[Q", key::CTRL_ENTER},
    {"\x1b[[B", key::CTRL_ENTER},
    {"\x1bOR", key::F3},
    {"\x1b[13~", key::F3},
    {"\x1b[R", key::F3},
    {"\x1b[[C", key::F3},
    {"\x1bOS", key::F4},
    {"\x1b[14~", key::F4},
    {"\x1b[S", key::F4},
    {"\x1b[[D", key::F4},
    {"\x1b[15~", key::F5},
    {"\x1b[[E", key::F5},
    {"\x1b[17~", key::F6},
    {"\x1b[18~", key::F7},
    {"\x1b[19~", key::F8},
    {"\x1b[20~", key::F9},
    {"\x1b[21~", key::CTRL_ESC},
    // rxvt and the Linux console send Shift+F1 as F11 (23~); on the console
    // the modifier state tells them apart.
    {"\x1b[23~", key::F11},
    {"\x1b[24~", key::F12},
    // Application keypad.
    {"\x1bOM", key::ENTER},
    {"\x1bOj", '*'},
    {"\x1bOk", '+'},
    {"\x1bOl", ','},
    {"\x1bOm", '-'},
    {"\x1bOn", '.'},
    {"\x1bOo", '/'},
    {"\x1bOp", '0'},
    {"\x1bOq", '1'},
    {"\x1bOr", '2'},
    {"\x1bOs", '3'},
    {"\x1bOt", '4'},
    {"\x1bOu", '5'},
    {"\x1bOv", '6'},
    {"\x1bOw", '7'},
    {"\x1bOx", '8'},
    {"\x1bOy", '9'},
    // Keys by code (kitty's CSI code u, modifyOtherKeys' CSI 27;mods;code ~),
    // and kitty's keypad codes.
    {"\x1b[13u", key::ENTER},
    {"\x1b[27u", key::ESC},
    {"\x1b[9u", key::TAB},
    {"\x1b[127u", key::BACKSPACE},
    {"\x1b[8u", key::BACKSPACE},
    {"\x1b[57399u", '0'},
    {"\x1b[57400u", '1'},
    {"\x1b[57401u", '2'},
    {"\x1b[57402u", '3'},
    {"\x1b[57403u", '4'},
    {"\x1b[57404u", '5'},
    {"\x1b[57405u", '6'},
    {"\x1b[57406u", '7'},
    {"\x1b[57407u", '8'},
    {"\x1b[57408u", '9'},
    {"\x1b[57409u", '.'},
    {"\x1b[57410u", '/'},
    {"\x1b[57411u", '*'},
    {"\x1b[57412u", '-'},
    {"\x1b[57413u", '+'},
    {"\x1b[57414u", key::ENTER},
    {"\x1b[57415u", '='},
    {"\x1b[57417u", key::LEFT},
    {"\x1b[57418u", key::RIGHT},
    {"\x1b[57419u", key::UP},
    {"\x1b[57420u", key::DOWN},
    {"\x1b[57421u", key::PGUP},
    {"\x1b[57422u", key::PGDN},
    {"\x1b[57423u", key::HOME},
    {"\x1b[57424u", key::END},
    {"\x1b[57425u", key::INS},
    {"\x1b[57426u", key::DEL},
};

// A key with modifiers held; the combinations that have codes of their own.
struct Combination {
    int base;
    int mods;
    int key;
};
constexpr Combination kCombinations[] = {
    {key::ENTER, kCtrl, key::CTRL_ENTER}, {key::ESC, kCtrl, key::CTRL_ESC},
    {key::PGUP, kCtrl, key::CTRL_PGUP},   {key::PGDN, kCtrl, key::CTRL_PGDN},
    {key::HOME, kCtrl, key::CTRL_HOME},   {key::END, kCtrl, key::CTRL_END},
    {key::LEFT, kCtrl, key::CTRL_LEFT},   {key::RIGHT, kCtrl, key::CTRL_RIGHT},
    {key::F1, kShift, key::SHIFT_F1},     {key::TAB, kShift, key::SHIFT_TAB},
};

// A sequence read as (kind, number, final) plus modifiers.
struct Parsed {
    char kind = 0;
    long number = 0;
    char final = 0;
    int mods = 0;        // bit mask: kShift, kAlt, kCtrl, ...
    long alternate = 0;  // kitty: the key in the base layout, 0 when not sent
};

// Fields separated by ';', each of sub-fields separated by ':'; -1 = empty.
std::vector<std::vector<long>> fields_of(std::string_view params) {
    std::vector<std::vector<long>> fields(1, std::vector<long>(1, -1));
    for (char c : params) {
        if (c == ';') {
            fields.emplace_back(1, -1);
        } else if (c == ':') {
            fields.back().push_back(-1);
        } else if (c >= '0' && c <= '9') {
            long& v = fields.back().back();
            if (v < 0) v = 0;
            if (v < 10'000'000) v = v * 10 + (c - '0');
        }
    }
    return fields;
}

long field(const std::vector<std::vector<long>>& f, std::size_t i, std::size_t sub = 0) {
    return i < f.size() && sub < f[i].size() ? f[i][sub] : -1;
}

// Modifier parameter (1 + bit mask) to bit mask; Caps Lock and Num Lock dropped.
int mods_of(long param) {
    return param > 1 ? static_cast<int>((param - 1) & 0x3F) : 0;
}

std::optional<Parsed> parse(char kind, std::string_view params, char final) {
    if (!params.empty() && params[0] >= '<' && params[0] <= '?') return std::nullopt;  // a reply
    for (char c : params)
        if (c >= 0x20 && c <= 0x2F) return std::nullopt;  // intermediates: no key
    auto f = fields_of(params);
    Parsed p{kind, 0, final, 0, 0};
    if (kind == 'L') return p;
    if (kind == 'O') {
        p.mods = mods_of(field(f, 0));
        return p;
    }
    switch (final) {
        case '~':
            if (field(f, 0) == 27 && f.size() >= 3) {  // modifyOtherKeys
                p.number = field(f, 2);
                p.final = 'u';
            } else {
                p.number = field(f, 0);
            }
            p.mods = mods_of(field(f, 1));
            return p;
        case '^':  // rxvt: Ctrl, Shift, Ctrl+Shift
        case '$':
        case '@':
            p.number = field(f, 0);
            p.final = '~';
            p.mods = final == '^' ? kCtrl : final == '$' ? kShift : kCtrl | kShift;
            return p;
        case 'u':
            p.number = field(f, 0);
            p.alternate = std::max(field(f, 0, 2), 0L);
            p.mods = mods_of(field(f, 1));
            return p;
        default:
            p.number = field(f, 0) <= 1 ? 0 : field(f, 0);
            p.mods = mods_of(field(f, 1));
            return p;
    }
}

struct Known {
    char kind;
    long number;
    char final;
    int key;
};

std::vector<Known> make_known() {
    std::vector<Known> known;
    for (const Entry& e : kSequences) {
        std::string_view s = e.bytes;
        bool linux_fkey = s.size() == 4 && s[1] == '[' && s[2] == '[';
        char kind = linux_fkey ? 'L' : s[1];
        auto params = linux_fkey ? std::string_view() : s.substr(2, s.size() - 3);
        auto p = parse(kind, params, s.back());
        known.push_back({p->kind, p->number, p->final, e.key});
    }
    return known;
}

int lookup(char kind, long number, char final) {
    static const std::vector<Known> known = make_known();
    for (const Known& k : known)
        if (k.kind == kind && k.number == number && k.final == final) return k.key;
    return 0;
}

int combine(int base, int mods) {
    if (mods == 0) return base;
    // F2 and F10 stand for Ctrl+Enter and Ctrl+Esc whatever else is held.
    if (base == key::CTRL_ENTER || base == key::CTRL_ESC) return base;
    for (const Combination& c : kCombinations)
        if (c.base == base && c.mods == mods) return c.key;
    return mods == kShift ? base : 0;  // other combinations have no code
}

// A character sent by its code point (kitty, modifyOtherKeys).
int character(long cp) {
    if (cp < 0x20 || cp == 0x7F || cp > 0x10FFFF) return 0;
    auto b = cp866::from_unicode(static_cast<char32_t>(cp));
    return b ? *b : Decoder::kRefused;
}

}  // namespace

int decode_sequence(char kind, std::string_view params, char final) {
    auto p = parse(kind, params, final);
    if (!p) return 0;
    bool chord = (p->mods & ~kShift) != 0;
    long number = p->final == 'u' && chord && p->alternate > 0 ? p->alternate : p->number;
    if (int base = lookup(p->kind, number, p->final)) return combine(base, p->mods);
    if (p->final == 'u' && !chord) return character(number);
    return 0;
}

Decoder::Decoder(Charset charset, ModifierProbe probe)
    : charset_(charset), probe_(std::move(probe)) {}

Decoder::Decoder(const TypedBytes& typed, ModifierProbe probe)
    : charset_(Charset::kCp866), typed_(typed), probe_(std::move(probe)) {}

void Decoder::feed(std::string_view bytes, Millis now) {
    for (char c : bytes) feed(static_cast<std::uint8_t>(c), now);
}

void Decoder::feed(std::uint8_t byte, Millis now) {
    tick(now);
    last_ = now;
    switch (state_) {
        case State::kGround:
            ground(byte);
            break;
        case State::kUtf8:
            utf8(byte);
            break;
        case State::kEsc:
            if (byte == '[') {
                state_ = State::kCsi;
                params_.clear();
                overflow_ = false;
                csi_start_ = true;
            } else if (byte == 'O') {
                state_ = State::kSs3;
                params_.clear();
                overflow_ = false;
            } else if (byte == 'P' || byte == ']' || byte == 'X' || byte == '^' || byte == '_') {
                state_ = State::kString;  // DCS, OSC, SOS, PM, APC: swallowed to ST
                string_esc_ = false;
            } else if (byte >= 0x20 && byte <= 0x2F) {
                state_ = State::kEscIntermediate;
            } else if (byte >= 0x30 && byte <= 0x7F) {
                state_ = State::kGround;  // Alt+key: no code
            } else if (byte == 0x18 || byte == 0x1A) {
                state_ = State::kGround;  // CAN, SUB cancel
            } else {
                // Esc followed by Esc, a control or a non-ASCII byte: the Esc
                // was a key of its own.
                emit(esc_ctrl_ ? key::CTRL_ESC : key::ESC);
                state_ = State::kGround;
                ground(byte);
            }
            break;
        case State::kEscIntermediate:
            if (byte >= 0x20 && byte <= 0x2F) break;
            state_ = State::kGround;
            if (byte < 0x30 || byte > 0x7E) ground(byte);
            break;
        case State::kCsi:
        case State::kSs3:
        case State::kLinuxFkey:
            sequence(byte);
            break;
        case State::kString:
            if (byte == 0x07 || (string_esc_ && byte == '\\')) {
                state_ = State::kGround;
            } else {
                string_esc_ = byte == kEscByte;
            }
            break;
    }
}

void Decoder::ground(std::uint8_t byte) {
    bool crlf = after_cr_ && byte == '\n';
    after_cr_ = false;
    if (crlf) return;  // CR LF from a terminal in newline mode: one Enter
    if (byte < 0x20 || byte == 0x7F) {
        control(byte);
    } else if (byte >= 0x80 && typed_) {
        auto b = (*typed_)[byte - 0x80];
        emit(b ? *b : kRefused);
    } else if (byte < 0x80 || charset_ == Charset::kCp866) {
        emit(byte);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        utf8_left_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
        cp_ = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
        state_ = State::kUtf8;
    } else {
        emit(kRefused);
    }
}

void Decoder::utf8(std::uint8_t byte) {
    if ((byte & 0xC0) != 0x80) {
        emit(kRefused);
        state_ = State::kGround;
        ground(byte);
        return;
    }
    cp_ = (cp_ << 6) | (byte & 0x3F);
    if (--utf8_left_ > 0) return;
    state_ = State::kGround;
    auto b = cp_ >= 0xA0 ? cp866::from_unicode(cp_) : std::nullopt;  // no overlong or C1
    emit(b ? *b : kRefused);
}

void Decoder::control(std::uint8_t byte) {
    bool ctrl = probe_ && (probe_() & kCtrl) != 0;
    switch (byte) {
        case '\r':
            after_cr_ = true;
            emit(ctrl ? key::CTRL_ENTER : key::ENTER);
            break;
        case '\n':
            emit(ctrl ? key::CTRL_ENTER : key::ENTER);
            break;
        case 0x08:
        case 0x7F:
            emit(key::BACKSPACE);
            break;
        case '\t':
            emit(key::TAB);
            break;
        case kEscByte:
            state_ = State::kEsc;
            esc_ctrl_ = ctrl;
            break;
        default:
            break;  // other Ctrl+letters have no code
    }
}

void Decoder::sequence(std::uint8_t byte) {
    bool first = csi_start_;
    csi_start_ = false;
    if (state_ == State::kLinuxFkey) {
        state_ = State::kGround;
        if (byte >= 0x40 && byte <= 0x7E) {
            if (int k = decode_sequence('L', {}, static_cast<char>(byte)))
                emit(with_console_mods(k));
        } else {
            ground(byte);
        }
        return;
    }
    if (first && byte == '[' && state_ == State::kCsi) {
        state_ = State::kLinuxFkey;
        return;
    }
    bool reply = !params_.empty() && params_[0] >= '<' && params_[0] <= '?';
    if (byte == '$' && state_ == State::kCsi && !reply) {
        finish_sequence('[', '$');  // rxvt's Shift forms end in '$'
    } else if (byte >= 0x20 && byte <= 0x3F) {
        if (params_.size() < 32) {
            params_ += static_cast<char>(byte);
        } else {
            overflow_ = true;
        }
    } else if (byte >= 0x40 && byte <= 0x7E) {
        finish_sequence(state_ == State::kCsi ? '[' : 'O', static_cast<char>(byte));
    } else if (byte == 0x7F) {
        // DEL inside a sequence is ignored.
    } else if (byte == 0x18 || byte == 0x1A) {
        state_ = State::kGround;
    } else {
        // A control or non-ASCII byte breaks the sequence off; it counts itself.
        state_ = State::kGround;
        ground(byte);
    }
}

void Decoder::finish_sequence(char kind, char final) {
    state_ = State::kGround;
    if (overflow_) return;
    if (kind == '[' && final == '~' && (params_ == "200" || params_ == "201")) {
        in_paste_ = params_ == "200";
        return;
    }
    if (int k = decode_sequence(kind, params_, final)) emit(with_console_mods(k));
}

// The Linux console sends the same bytes whatever modifiers are held.
int Decoder::with_console_mods(int k) const {
    if (!probe_) return k;
    int held = probe_() & (kShift | kCtrl);
    if (k == key::F11 && held == kShift) return key::SHIFT_F1;
    int combined = combine(k, held);
    return combined ? combined : k;
}

void Decoder::timeout() {
    switch (state_) {
        case State::kGround:
            in_paste_ = false;
            break;
        case State::kEsc:
            emit(esc_ctrl_ ? key::CTRL_ESC : key::ESC);
            break;
        case State::kUtf8:
            emit(kRefused);
            break;
        default:
            break;  // a sequence cut short: swallowed
    }
    state_ = State::kGround;
}

void Decoder::tick(Millis now) {
    for (auto d = deadline(); d && now >= *d; d = deadline()) timeout();
}

std::optional<Millis> Decoder::deadline() const {
    if (state_ != State::kGround) return last_ + kEscTimeout;
    if (in_paste_) return last_ + kPasteTimeout;
    return std::nullopt;
}

void Decoder::emit(int code) {
    // Inside a paste only characters pass, so a paste never fires a key.
    if (in_paste_ && code >= 256) return;
    keys_.push_back(code);
}

int Decoder::pop() {
    int k = keys_.front();
    keys_.pop_front();
    return k;
}

}  // namespace term
