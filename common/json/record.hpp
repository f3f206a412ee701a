#pragma once
// Records declare their members once; one generic reader and writer walk that
// declaration.
//
//   template <> struct json::Record<TimeWindow> {
//       static constexpr std::string_view name = "TimeWindow";
//       static constexpr auto members = std::tuple{
//           json::required("days", &TimeWindow::days), ...};
//   };
//
// Reading rules: keys match exactly; unknown keys are skipped; a declared key
// given twice fails ("duplicate field `k`"); a missing required member fails
// ("missing field `k`"); other missing members keep the value the struct's own
// initialiser gives them. A record may also come as an array of its values in
// declaration order. Writing gives every member in declaration order.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"
#include "reader.hpp"
#include "value.hpp"
#include "writer.hpp"

namespace json {

// How a missing member is treated.
enum class Presence {
    required,   // missing anywhere fails
    optional,   // defaults when missing from an object, fails when missing from an array
    defaulted,  // defaults in both forms
};

template <class R, class T>
struct MemberSpec {
    std::string_view name;
    T R::*field;
    Presence presence;
    std::string_view alias{};

    // A second spelling of the same key; both count as one key.
    constexpr MemberSpec also_as(std::string_view other) const {
        MemberSpec copy = *this;
        copy.alias = other;
        return copy;
    }
};

template <class R, class T>
constexpr MemberSpec<R, T> required(std::string_view name, T R::*field) {
    return {name, field, Presence::required};
}
template <class R, class T>
constexpr MemberSpec<R, T> optional(std::string_view name, T R::*field) {
    return {name, field, Presence::optional};
}
template <class R, class T>
constexpr MemberSpec<R, T> defaulted(std::string_view name, T R::*field) {
    return {name, field, Presence::defaulted};
}

// Specialise for each record type: `name` and `members`.
template <class T>
struct Record;

// Specialise for each enumeration written as its name: `names`, indexed by the
// enumerator's value.
template <class E>
struct EnumNames;

template <class T>
concept IsRecord = requires { Record<T>::members; };

template <class E>
concept IsNamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

namespace detail {

inline std::unexpected<Error> fail(std::string message, const Value& at) {
    return std::unexpected(Error{std::move(message), at.position()});
}

inline std::unexpected<Error> invalid_type(const Value& v, std::string_view expected) {
    return fail("invalid type: " + describe(v) + ", expected " + std::string(expected), v);
}

inline std::unexpected<Error> invalid_value(const Value& v, std::string_view expected) {
    return fail("invalid value: " + describe(v) + ", expected " + std::string(expected), v);
}

}  // namespace detail

// Per type: read from a value, write to a value, and the type's name in errors;
// most types also append their compact text straight to a string.
template <class T>
struct Codec;

// The compact text of `x` appended to `out`, members in the order the
// value tree would hold them: written straight from the value where its
// codec can, else through its value tree.
template <class T>
void append_compact(std::string& out, const T& x) {
    if constexpr (requires { Codec<T>::append(out, x); }) Codec<T>::append(out, x);
    else out += write(Codec<T>::write(x), Layout::compact, KeyOrder::as_held);
}

template <>
struct Codec<bool> {
    static constexpr std::string_view expected = "a boolean";
    static Result<bool> read(const Value& v) {
        if (!v.is_bool()) return detail::invalid_type(v, expected);
        return v.as_bool();
    }
    static Value write(bool b) { return Value{b}; }
    static void append(std::string& out, bool b) { out += b ? "true" : "false"; }
};

template <>
struct Codec<double> {
    static constexpr std::string_view expected = "f64";
    static Result<double> read(const Value& v) {
        if (!v.is_number()) return detail::invalid_type(v, expected);
        return v.as_number();
    }
    static Value write(double d) { return Value{d}; }
    static void append(std::string& out, double d) { append_number(out, d); }
};

template <>
struct Codec<std::string> {
    static constexpr std::string_view expected = "a string";
    static Result<std::string> read(const Value& v) {
        if (!v.is_string()) return detail::invalid_type(v, expected);
        return v.as_string();
    }
    static Value write(const std::string& s) { return Value{s}; }
    static void append(std::string& out, const std::string& s) { append_quoted(out, s); }
};

template <class I>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
    else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
}

template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Codec<I> {
    static constexpr std::string_view expected = integer_name<I>();
    static Result<I> read(const Value& v) {
        if (v.is_int()) {
            const std::int64_t n = v.as_int();
            if constexpr (std::is_signed_v<I>) {
                if (n >= std::numeric_limits<I>::min() && n <= std::numeric_limits<I>::max()) return static_cast<I>(n);
            } else {
                if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<I>::max()) return static_cast<I>(n);
            }
            return detail::invalid_value(v, expected);
        }
        if (v.is_uint()) {
            if constexpr (std::is_same_v<I, std::uint64_t>) return v.as_uint();
            return detail::invalid_value(v, expected);
        }
        return detail::invalid_type(v, expected);
    }
    static Value write(I n) {
        if constexpr (std::is_signed_v<I>) return Value{static_cast<std::int64_t>(n)};
        else return Value{static_cast<std::uint64_t>(n)};
    }
    static void append(std::string& out, I n) {
        if constexpr (std::is_signed_v<I>) out += std::to_string(static_cast<std::int64_t>(n));
        else out += std::to_string(static_cast<std::uint64_t>(n));
    }
};

template <>
struct Codec<Value> {
    static constexpr std::string_view expected = "any valid JSON value";
    static Result<Value> read(const Value& v) { return v; }
    static Value write(const Value& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
    static constexpr std::string_view expected = Codec<T>::expected;
    static Result<std::optional<T>> read(const Value& v) {
        if (v.is_null()) return std::optional<T>{};
        auto inner = Codec<T>::read(v);
        if (!inner) return std::unexpected(inner.error());
        return std::optional<T>{std::move(*inner)};
    }
    static Value write(const std::optional<T>& o) { return o ? Codec<T>::write(*o) : Value{}; }
    static void append(std::string& out, const std::optional<T>& o) {
        if (o) append_compact(out, *o);
        else out += "null";
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static constexpr std::string_view expected = "a sequence";
    static Result<std::vector<T>> read(const Value& v) {
        if (!v.is_array()) return detail::invalid_type(v, expected);
        std::vector<T> out;
        out.reserve(v.as_array().size());
        for (const auto& item : v.as_array()) {
            auto x = Codec<T>::read(item);
            if (!x) return std::unexpected(x.error());
            out.push_back(std::move(*x));
        }
        return out;
    }
    static Value write(const std::vector<T>& items) {
        Array a;
        a.reserve(items.size());
        for (const auto& x : items) a.push_back(Codec<T>::write(x));
        return Value{std::move(a)};
    }
    static void append(std::string& out, const std::vector<T>& items) {
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += ',';
            append_compact(out, items[i]);
        }
        out += ']';
    }
};

// An object read as a map: a key given twice keeps its last value.
template <class V>
struct Codec<std::map<std::string, V>> {
    static constexpr std::string_view expected = "a map";
    static Result<std::map<std::string, V>> read(const Value& v) {
        if (!v.is_object()) return detail::invalid_type(v, expected);
        std::map<std::string, V> out;
        for (const auto& m : v.as_object()) {
            auto x = Codec<V>::read(m.value);
            if (!x) return std::unexpected(x.error());
            out.insert_or_assign(m.key, std::move(*x));
        }
        return out;
    }
    static Value write(const std::map<std::string, V>& items) {
        Object o;
        for (const auto& [k, x] : items) o.push_back(Member{k, {}, Codec<V>::write(x)});
        return Value{std::move(o)};
    }
    static void append(std::string& out, const std::map<std::string, V>& items) {
        out += '{';
        bool first = true;
        for (const auto& [k, x] : items) {
            if (!first) out += ',';
            first = false;
            append_quoted(out, k);
            out += ':';
            append_compact(out, x);
        }
        out += '}';
    }
};

template <IsNamedEnum E>
struct Codec<E> {
    static constexpr std::string_view expected = "a string";

    static std::string expected_variants() {
        const auto& names = EnumNames<E>::names;
        std::string out;
        if (names.size() > 2) out += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += names.size() == 2 ? " or " : ", ";
            out += "`" + std::string(names[i]) + "`";
        }
        return out;
    }

    static Result<E> read(const Value& v) {
        if (!v.is_string()) return detail::invalid_type(v, expected);
        const auto& names = EnumNames<E>::names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == v.as_string()) return static_cast<E>(i);
        }
        return detail::fail("unknown variant `" + v.as_string() + "`, expected " + expected_variants(), v);
    }
    static Value write(E e) { return Value{EnumNames<E>::names[static_cast<std::size_t>(e)]}; }
    static void append(std::string& out, E e) { append_quoted(out, EnumNames<E>::names[static_cast<std::size_t>(e)]); }
};

template <IsRecord T>
struct Codec<T> {
    static constexpr auto& members = Record<T>::members;
    static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(members)>>;

    static std::string expected_name() { return "struct " + std::string(Record<T>::name); }

    static Result<T> read(const Value& v) {
        if (v.is_object()) return read_object(v);
        if (v.is_array()) return read_array(v);
        return detail::invalid_type(v, expected_name());
    }

    static Value write(const T& record) {
        Object o;
        o.reserve(count);
        std::apply([&](const auto&... spec) { (o.push_back(Member{std::string(spec.name), {}, write_field(record, spec)}), ...); },
                   members);
        return Value{std::move(o)};
    }

    static void append(std::string& out, const T& record) {
        out += '{';
        append_members(out, record, false);
        out += '}';
    }

    // The members as `"name":value` pairs, separated by commas; `after_one`:
    // a member is already written before them.
    static void append_members(std::string& out, const T& record, bool after_one) {
        std::apply(
            [&](const auto&... spec) {
                auto one = [&](const auto& s) {
                    if (after_one) out += ',';
                    after_one = true;
                    // Member names are the program's own plain words: none needs escaping.
                    out += '"';
                    out += s.name;
                    out += "\":";
                    append_compact(out, record.*(s.field));
                };
                (one(spec), ...);
            },
            members);
    }

private:
    template <class Spec>
    static Value write_field(const T& record, const Spec& spec) {
        using F = std::remove_cvref_t<decltype(record.*(spec.field))>;
        return Codec<F>::write(record.*(spec.field));
    }

    template <class Spec>
    static std::optional<Error> read_field(T& record, const Spec& spec, const Value& v) {
        using F = std::remove_cvref_t<decltype(record.*(spec.field))>;
        auto x = Codec<F>::read(v);
        if (!x) return x.error();
        record.*(spec.field) = std::move(*x);
        return std::nullopt;
    }

    // Index of the member named `key` (by its name or alias), or `count`.
    static std::size_t index_of(std::string_view key) {
        std::size_t found = count;
        std::size_t i = 0;
        std::apply([&](const auto&... spec) {
            ((found == count && (spec.name == key || (!spec.alias.empty() && spec.alias == key)) ? (found = i, ++i) : ++i), ...);
        }, members);
        return found;
    }

    template <class F>
    static void with_member(std::size_t index, F&& f) {
        std::size_t i = 0;
        std::apply([&](const auto&... spec) { ((i++ == index ? f(spec) : void()), ...); }, members);
    }

    static Result<T> read_object(const Value& v) {
        T record{};
        std::array<bool, count> seen{};
        for (const auto& m : v.as_object()) {
            const std::size_t index = index_of(m.key);
            if (index == count) continue;
            std::optional<Error> error;
            with_member(index, [&](const auto& spec) {
                if (seen[index]) {
                    error = Error{"duplicate field `" + std::string(spec.name) + "`", m.key_position};
                    return;
                }
                seen[index] = true;
                error = read_field(record, spec, m.value);
            });
            if (error) return std::unexpected(std::move(*error));
        }
        std::optional<Error> missing;
        std::size_t i = 0;
        std::apply([&](const auto&... spec) {
            ((!missing && !seen[i] && spec.presence == Presence::required
                  ? (missing = Error{"missing field `" + std::string(spec.name) + "`", v.position()}, ++i)
                  : ++i),
             ...);
        }, members);
        if (missing) return std::unexpected(std::move(*missing));
        return record;
    }

    static std::string length_expectation() {
        return expected_name() + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
    }

    static Result<T> read_array(const Value& v) {
        const auto& items = v.as_array();
        if (items.size() > count) {
            return detail::fail("invalid length " + std::to_string(items.size()) + ", expected fewer elements in array", v);
        }
        T record{};
        std::optional<Error> error;
        std::size_t i = 0;
        std::apply([&](const auto&... spec) {
            auto one = [&](const auto& s) {
                if (error) return;
                if (i < items.size()) {
                    error = read_field(record, s, items[i]);
                } else if (s.presence != Presence::defaulted) {
                    error = Error{"invalid length " + std::to_string(i) + ", expected " + length_expectation(), v.position()};
                }
                ++i;
            };
            (one(spec), ...);
        }, members);
        if (error) return std::unexpected(std::move(*error));
        return record;
    }
};

// Reads a record from a parsed value. Errors carry no position: the value may
// have come from anywhere.
template <class T>
Result<T> from_value(const Value& v) {
    auto r = Codec<T>::read(v);
    if (!r) return std::unexpected(Error{std::move(r.error().message), {}});
    return r;
}

// Reads a record from text; errors end with " at line L column C".
template <class T>
Result<T> from_text(std::string_view text) {
    auto v = parse(text);
    if (!v) return std::unexpected(std::move(v.error()));
    return Codec<T>::read(*v);
}

template <class T>
Value to_value(const T& x) {
    return Codec<T>::write(x);
}

// A record as text, its members in declaration order; compact text is
// written straight from the record.
template <class T>
std::string to_text(const T& x, Layout layout) {
    if (layout == Layout::indented) return write(to_value(x), layout, KeyOrder::as_held);
    std::string out;
    append_compact(out, x);
    return out;
}

}  // namespace json
