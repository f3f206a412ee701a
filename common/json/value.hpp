#pragma once
// A JSON value tree. Objects keep their members in the order they were read or
// added, duplicates included, so that record readers can report a repeated key.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

// Where a value ended in the text it was read from (1-based); zero when the
// value was built in memory.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

class Value;
using Array = std::vector<Value>;

struct Member;
using Object = std::vector<Member>;

struct Null {
    bool operator==(const Null&) const = default;
};

class Value {
public:
    using Storage = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int i) : data_(std::int64_t{i}) {}
    Value(std::int64_t i) : data_(i) {}
    Value(std::uint32_t u) : data_(std::int64_t{u}) {}
    // Unsigned values that fit a signed 64-bit integer are held as signed, so
    // that one number has one representation.
    Value(std::uint64_t u);
    Value(double d) : data_(d) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<Null>(data_); }
    bool is_bool() const { return std::holds_alternative<bool>(data_); }
    bool is_int() const { return std::holds_alternative<std::int64_t>(data_); }
    bool is_uint() const { return std::holds_alternative<std::uint64_t>(data_); }
    bool is_integer() const { return is_int() || is_uint(); }
    bool is_float() const { return std::holds_alternative<double>(data_); }
    bool is_number() const { return is_integer() || is_float(); }
    bool is_string() const { return std::holds_alternative<std::string>(data_); }
    bool is_array() const { return std::holds_alternative<Array>(data_); }
    bool is_object() const { return std::holds_alternative<Object>(data_); }

    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
    double as_float() const { return std::get<double>(data_); }
    // Any number as a float (integers converted).
    double as_number() const;
    const std::string& as_string() const { return std::get<std::string>(data_); }
    std::string& as_string() { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // Makes the value an empty string, array or object and gives it to be filled.
    std::string& emplace_string() { return data_.emplace<std::string>(); }
    Array& emplace_array() { return data_.emplace<Array>(); }
    Object& emplace_object() { return data_.emplace<Object>(); }

    // The first member with this key, or null when absent or not an object.
    const Value* find(std::string_view key) const;
    // Sets a member of an object value, replacing the first one of that key.
    Value& set(std::string_view key, Value v);

    const Storage& storage() const { return data_; }
    Position position() const { return pos_; }
    void set_position(Position p) { pos_ = p; }

    bool operator==(const Value& other) const { return data_ == other.data_; }

private:
    Storage data_;
    Position pos_;
};

struct Member {
    std::string key;
    Position key_position;
    Value value;

    bool operator==(const Member& other) const { return key == other.key && value == other.value; }
};

// The value met, as error texts name it: "null", "boolean `true`",
// "integer `5`", "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);

}  // namespace json
