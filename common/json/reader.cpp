#include "reader.hpp"

#include "text/unicode.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <limits>
#include <optional>
#include <span>
#include <unordered_set>

namespace json {
namespace {

// The members in ascending key order, of a repeated key the last. The seen
// keys point into `members`, whose keys are copied, not moved, so that the
// views stay valid; a hash set keeps an object of many keys linear.
Object ordered(Object members) {
    Object kept;
    kept.reserve(members.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(members.size());
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (!seen.insert(it->key).second) continue;
        kept.push_back(Member{it->key, it->key_position, std::move(it->value)});
    }
    std::sort(kept.begin(), kept.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    return kept;
}

// The bytes a string holds as they are: printable ASCII but the quote and
// the backslash.
constexpr auto plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// Builds each value in place in the caller's slot and keeps the first fault,
// so that no level of nesting moves a value or an error on its way out. With
// no slot a value is checked the same way and nothing is built.
class Parser {
public:
    Parser(std::string_view text, ReadOptions options) : text_(text), options_(options) {}

    Result<Value> document() {
        Result<Value> v(std::in_place);
        if (!value(0, &*v) || !only_space_left()) return std::unexpected(std::move(error_));
        return v;
    }

    Result<bool> top_members(std::span<const std::string_view> names, std::span<std::optional<Value>> found) {
        skip_space();
        const bool object = !at_end() && peek() == '{';
        const bool read = object ? members(1, nullptr, [&](std::string_view key) -> Value* {
            const auto name = std::find(names.begin(), names.end(), key);
            if (name == names.end()) return nullptr;
            // A repeated name: the last one counts.
            return &found[static_cast<std::size_t>(name - names.begin())].emplace();
        })
                                 : value(0, nullptr);
        if (!read || !only_space_left()) return std::unexpected(std::move(error_));
        return object;
    }

private:
    bool only_space_left() {
        skip_space();
        if (at_end()) return true;
        advance();
        return fail("trailing characters");
    }

    bool at_end() const { return i_ >= text_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(text_[i_]); }

    unsigned char advance() {
        unsigned char c = peek();
        ++i_;
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        return c;
    }

    Position here() const { return {line_, column_}; }

    // Keeps the fault at the current position; always false.
    bool fail(const char* message) {
        error_ = Error{message, here()};
        return false;
    }

    void skip_space() {
        while (!at_end()) {
            unsigned char c = peek();
            // Every white space byte is at most a space.
            if (c > ' ' || (c != ' ' && c != '\t' && c != '\n' && c != '\r')) break;
            advance();
        }
    }

    bool finished(Value* out) const {
        if (out != nullptr) out->set_position(here());
        return true;
    }

    // Sets the slot, if any, to `v`.
    bool made(Value* out, Value v) const {
        if (out == nullptr) return true;
        *out = std::move(v);
        return finished(out);
    }

    bool value(int depth, Value* out) {
        skip_space();
        if (at_end()) return fail("EOF while parsing a value");
        switch (peek()) {
            case 'n': return literal("null", out, Value{});
            case 't': return literal("true", out, Value{true});
            case 'f': return literal("false", out, Value{false});
            case '"': {
                if (out == nullptr) {
                    std::string_view ignored;
                    return string_text(ignored);
                }
                if (!string(out->emplace_string())) return false;
                return finished(out);
            }
            case '[': return array(depth + 1, out);
            case '{': return object(depth + 1, out);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
                advance();
                return fail("expected value");
        }
    }

    bool literal(std::string_view word, Value* out, Value v) {
        for (char expected : word) {
            if (at_end()) return fail("EOF while parsing a value");
            if (advance() != static_cast<unsigned char>(expected)) return fail("expected ident");
        }
        return made(out, std::move(v));
    }


    bool digit_next() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    bool number(Value* out) {
        const std::size_t start = i_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            advance();
        }
        if (!digit_next()) {
            if (!at_end()) advance();
            return fail("invalid number");
        }
        if (advance() == '0') {
            if (digit_next()) {
                advance();
                return fail("invalid number");
            }
        } else {
            while (digit_next()) advance();
        }
        bool integral = true;
        if (!at_end() && peek() == '.') {
            integral = false;
            advance();
            if (!digit_next()) {
                if (!at_end()) advance();
                return fail("invalid number");
            }
            while (digit_next()) advance();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (!digit_next()) {
                if (!at_end()) advance();
                return fail("invalid number");
            }
            while (digit_next()) advance();
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + i_;
        if (integral) {
            if (negative) {
                std::int64_t n = 0;
                if (std::from_chars(first, last, n).ec == std::errc{}) return made(out, Value{n});
            } else {
                std::uint64_t n = 0;
                if (std::from_chars(first, last, n).ec == std::errc{}) return made(out, Value{n});
            }
            // Too large for a 64-bit integer: held as a float, like any JSON number.
        }
        // strtod tells overflow (HUGE_VAL) from underflow (a tiny or zero value).
        const std::string digits(first, last);
        errno = 0;
        const double d = std::strtod(digits.c_str(), nullptr);
        if (!std::isfinite(d) || (errno == ERANGE && std::fabs(d) > 1.0)) return fail("number out of range");
        return made(out, Value{d});
    }

    bool hex4(unsigned& code) {
        code = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return fail("EOF while parsing a string");
            unsigned char c = advance();
            code <<= 4;
            if (c >= '0' && c <= '9') code |= c - '0';
            else if (c >= 'a' && c <= 'f') code |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') code |= c - 'A' + 10;
            else return fail("invalid escape");
        }
        return true;
    }

    // Appends the character of the escape whose backslash was just read.
    bool escape(std::string& out) {
        if (at_end()) return fail("EOF while parsing a string");
        switch (advance()) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return fail("invalid escape");
        }
        unsigned high = 0;
        if (!hex4(high)) return false;
        if (high >= 0xDC00 && high <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (high < 0xD800 || high > 0xDBFF) {
            text::append_utf8(out, high);
            return true;
        }
        if (at_end() || peek() != '\\') return fail("lone leading surrogate in hex escape");
        advance();
        if (at_end() || peek() != 'u') return fail("lone leading surrogate in hex escape");
        advance();
        unsigned low = 0;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        text::append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
        return true;
    }

    // Copies one UTF-8 encoded character whose first byte is `lead`, checking
    // that it is well formed (no overlong forms, no surrogates).
    bool utf8_tail(unsigned char lead, std::string& out) {
        int extra = 0;
        unsigned cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; cp = lead & 0x1F; }
        else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; cp = lead & 0x0F; }
        else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; cp = lead & 0x07; }
        else return fail("invalid unicode code point");
        out += static_cast<char>(lead);
        for (int k = 0; k < extra; ++k) {
            if (at_end()) return fail("EOF while parsing a string");
            unsigned char c = peek();
            if ((c & 0xC0) != 0x80) return fail("invalid unicode code point");
            advance();
            cp = (cp << 6) | (c & 0x3F);
            out += static_cast<char>(c);
        }
        const unsigned min = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("invalid unicode code point");
        return true;
    }

    // Copies the character whose first byte was just read, or U+FFFD for an
    // ill-formed part, counted as the three bytes that stand for it.
    void lossy_character(std::string& out) {
        const std::size_t start = i_ - 1;
        std::size_t maximal = 1;
        const std::size_t length = text::utf8_sequence_at(text_, start, maximal);
        const std::size_t taken = length > 0 ? length : maximal;
        for (std::size_t k = 1; k < taken; ++k) advance();
        if (length > 0) {
            out.append(text_.substr(start, length));
        } else {
            text::append_utf8(out, U'\uFFFD');
            column_ += static_cast<std::uint32_t>(3 - maximal);
        }
    }

    // The plain printable ASCII bytes from here on, taken in one step: no
    // line feed among them, so each counts one column.
    std::string_view plain_run() {
        std::size_t end = i_;
        while (end < text_.size() && plain_bytes[static_cast<unsigned char>(text_[end])]) ++end;
        const std::string_view run = text_.substr(i_, end - i_);
        column_ += static_cast<std::uint32_t>(run.size());
        i_ = end;
        return run;
    }

    // Reads the string that starts here into `out`, which is empty.
    bool string(std::string& out) {
        advance();  // opening quote
        out.append(plain_run());
        return string_rest(out);
    }

    // Reads the string that starts here, with no copy when it is one plain
    // run; otherwise decoded into the scratch text. `text` holds until the
    // next string is read so.
    bool string_text(std::string_view& text) {
        advance();  // opening quote
        text = plain_run();
        if (!at_end() && peek() == '"') {
            advance();
            return true;
        }
        scratch_.assign(text);
        if (!string_rest(scratch_)) return false;
        text = scratch_;
        return true;
    }

    // Reads the rest of a string after its first plain run into `out`.
    bool string_rest(std::string& out) {
        while (true) {
            if (at_end()) return fail("EOF while parsing a string");
            unsigned char c = advance();
            if (c == '"') return true;
            if (c == '\\') {
                if (!escape(out)) return false;
            } else if (c < 0x20) {
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (options_.replace_ill_formed) {
                lossy_character(out);
            } else if (!utf8_tail(c, out)) {
                return false;
            }
            out.append(plain_run());
        }
    }

    bool array(int depth, Value* out) {
        advance();
        if (depth > max_depth) return fail("recursion limit exceeded");
        Array* items = nullptr;
        if (out != nullptr) items = &out->emplace_array();
        skip_space();
        if (!at_end() && peek() == ']') {
            advance();
            return finished(out);
        }
        while (true) {
            // Each item is read in its place; no item is taken while it is read.
            if (!value(depth, items != nullptr ? &items->emplace_back() : nullptr)) return false;
            skip_space();
            if (at_end()) return fail("EOF while parsing a list");
            unsigned char c = advance();
            if (c == ']') return finished(out);
            if (c != ',') return fail("expected `,` or `]`");
            skip_space();
            if (!at_end() && peek() == ']') {
                advance();
                return fail("trailing comma");
            }
        }
    }

    bool object(int depth, Value* out) {
        Object* built = out != nullptr ? &out->emplace_object() : nullptr;
        const auto slot = [&](std::string_view key) -> Value* {
            if (built == nullptr) return nullptr;
            Member& member = built->emplace_back();
            member.key = key;
            member.key_position = here();
            return &member.value;
        };
        if (!members(depth, built, slot)) return false;
        return finished(out);
    }

    // Reads the object that starts here, each member's value into the slot
    // that `slot_for(key)` gives, if any. `built`, when given, holds the
    // members so read, ordered as the options say once the object ends.
    template <class SlotFor>
    bool members(int depth, Object* built, SlotFor&& slot_for) {
        advance();
        if (depth > max_depth) return fail("recursion limit exceeded");
        skip_space();
        if (!at_end() && peek() == '}') {
            advance();
            return true;
        }
        std::string_view key;
        while (true) {
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != '"') {
                advance();
                return fail("key must be a string");
            }
            if (!string_text(key)) return false;
            Value* slot = slot_for(key);
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            if (advance() != ':') return fail("expected `:`");
            if (!value(depth, slot)) return false;
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            unsigned char c = advance();
            if (c == '}') {
                if (built != nullptr && options_.ordered_members && !ascending(*built)) *built = ordered(std::move(*built));
                return true;
            }
            if (c != ',') return fail("expected `,` or `}`");
            skip_space();
            if (!at_end() && peek() == '}') {
                advance();
                return fail("trailing comma");
            }
        }
    }

    static bool ascending(const Object& members) {
        return std::adjacent_find(members.begin(), members.end(),
                                  [](const Member& a, const Member& b) { return a.key >= b.key; }) == members.end();
    }

    std::string_view text_;
    ReadOptions options_;
    std::size_t i_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 0;
    Error error_;
    std::string scratch_;
};

}  // namespace

Result<Value> parse(std::string_view text, ReadOptions options) { return Parser(text, options).document(); }

Result<bool> read_top_members(std::string_view text, ReadOptions options, std::span<const std::string_view> names,
                              std::span<std::optional<Value>> found) {
    return Parser(text, options).top_members(names, found);
}

}  // namespace json
