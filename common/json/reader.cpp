#include "reader.hpp"

#include "text/unicode.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <limits>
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

class Parser {
public:
    Parser(std::string_view text, ReadOptions options) : text_(text), options_(options) {}

    Result<Value> document() {
        auto v = value(0);
        if (!v) return v;
        skip_space();
        if (!at_end()) {
            advance();
            return fail("trailing characters");
        }
        return v;
    }

private:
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

    std::unexpected<Error> fail(std::string message) const { return std::unexpected(Error{std::move(message), here()}); }

    void skip_space() {
        while (!at_end()) {
            unsigned char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            advance();
        }
    }

    Result<Value> finished(Value v) const {
        v.set_position(here());
        return v;
    }

    Result<Value> value(int depth) {
        skip_space();
        if (at_end()) return fail("EOF while parsing a value");
        switch (peek()) {
            case 'n': return literal("null", Value{});
            case 't': return literal("true", Value{true});
            case 'f': return literal("false", Value{false});
            case '"': {
                auto s = string();
                if (!s) return std::unexpected(s.error());
                // Made in place: a text value is the most common one.
                Result<Value> text(std::in_place, std::move(*s));
                text->set_position(here());
                return text;
            }
            case '[': return array(depth + 1);
            case '{': return object(depth + 1);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
                advance();
                return fail("expected value");
        }
    }

    Result<Value> literal(std::string_view word, Value v) {
        for (char expected : word) {
            if (at_end()) return fail("EOF while parsing a value");
            if (advance() != static_cast<unsigned char>(expected)) return fail("expected ident");
        }
        return finished(std::move(v));
    }

    bool digit_next() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    Result<Value> number() {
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
                if (std::from_chars(first, last, n).ec == std::errc{}) return finished(Value{n});
            } else {
                std::uint64_t n = 0;
                if (std::from_chars(first, last, n).ec == std::errc{}) return finished(Value{n});
            }
            // Too large for a 64-bit integer: held as a float, like any JSON number.
        }
        // strtod tells overflow (HUGE_VAL) from underflow (a tiny or zero value).
        const std::string digits(first, last);
        errno = 0;
        const double d = std::strtod(digits.c_str(), nullptr);
        if (!std::isfinite(d) || (errno == ERANGE && std::fabs(d) > 1.0)) return fail("number out of range");
        return finished(Value{d});
    }

    Result<unsigned> hex4() {
        unsigned code = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return fail("EOF while parsing a string");
            unsigned char c = advance();
            code <<= 4;
            if (c >= '0' && c <= '9') code |= c - '0';
            else if (c >= 'a' && c <= 'f') code |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') code |= c - 'A' + 10;
            else return fail("invalid escape");
        }
        return code;
    }

    Result<unsigned> escape() {
        if (at_end()) return fail("EOF while parsing a string");
        switch (advance()) {
            case '"': return '"';
            case '\\': return '\\';
            case '/': return '/';
            case 'b': return '\b';
            case 'f': return '\f';
            case 'n': return '\n';
            case 'r': return '\r';
            case 't': return '\t';
            case 'u': break;
            default: return fail("invalid escape");
        }
        auto high = hex4();
        if (!high) return high;
        if (*high >= 0xDC00 && *high <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (*high < 0xD800 || *high > 0xDBFF) return *high;
        if (at_end() || peek() != '\\') return fail("lone leading surrogate in hex escape");
        advance();
        if (at_end() || peek() != 'u') return fail("lone leading surrogate in hex escape");
        advance();
        auto low = hex4();
        if (!low) return low;
        if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        return 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
    }

    // Copies one UTF-8 encoded character whose first byte is `lead`, checking
    // that it is well formed (no overlong forms, no surrogates).
    Result<bool> utf8_tail(unsigned char lead, std::string& out) {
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
        while (end < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[end]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++end;
        }
        const std::string_view run = text_.substr(i_, end - i_);
        column_ += static_cast<std::uint32_t>(run.size());
        i_ = end;
        return run;
    }

    Result<std::string> string() {
        advance();  // opening quote
        std::string out(plain_run());
        while (true) {
            if (at_end()) return fail("EOF while parsing a string");
            unsigned char c = advance();
            if (c == '"') return out;
            if (c == '\\') {
                auto cp = escape();
                if (!cp) return std::unexpected(cp.error());
                text::append_utf8(out, *cp);
            } else if (c < 0x20) {
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (options_.replace_ill_formed) {
                lossy_character(out);
            } else {
                auto ok = utf8_tail(c, out);
                if (!ok) return std::unexpected(ok.error());
            }
            out.append(plain_run());
        }
    }

    Result<Value> array(int depth) {
        advance();
        if (depth > max_depth) return fail("recursion limit exceeded");
        Array items;
        skip_space();
        if (!at_end() && peek() == ']') {
            advance();
            return finished(Value{std::move(items)});
        }
        while (true) {
            auto item = value(depth);
            if (!item) return item;
            items.push_back(std::move(*item));
            skip_space();
            if (at_end()) return fail("EOF while parsing a list");
            unsigned char c = advance();
            if (c == ']') return finished(Value{std::move(items)});
            if (c != ',') return fail("expected `,` or `]`");
            skip_space();
            if (!at_end() && peek() == ']') {
                advance();
                return fail("trailing comma");
            }
        }
    }

    Result<Value> object(int depth) {
        advance();
        if (depth > max_depth) return fail("recursion limit exceeded");
        Object members;
        skip_space();
        if (!at_end() && peek() == '}') {
            advance();
            return finished(Value{std::move(members)});
        }
        while (true) {
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != '"') {
                advance();
                return fail("key must be a string");
            }
            auto key = string();
            if (!key) return std::unexpected(key.error());
            Position key_end = here();
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            if (advance() != ':') return fail("expected `:`");
            auto item = value(depth);
            if (!item) return item;
            members.emplace_back(std::move(*key), key_end, std::move(*item));
            skip_space();
            if (at_end()) return fail("EOF while parsing an object");
            unsigned char c = advance();
            if (c == '}') {
                if (options_.ordered_members && !ascending(members)) members = ordered(std::move(members));
                return finished(Value{std::move(members)});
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
};

}  // namespace

Result<Value> parse(std::string_view text, ReadOptions options) { return Parser(text, options).document(); }

}  // namespace json
