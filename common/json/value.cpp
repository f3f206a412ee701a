#include "value.hpp"

#include <limits>

#include "writer.hpp"

namespace json {

Value::Value(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        data_ = static_cast<std::int64_t>(u);
    } else {
        data_ = u;
    }
}

double Value::as_number() const {
    if (is_int()) return static_cast<double>(as_int());
    if (is_uint()) return static_cast<double>(as_uint());
    return as_float();
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& m : as_object()) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

Value& Value::set(std::string_view key, Value v) {
    if (!is_object()) data_ = Object{};
    auto& obj = as_object();
    for (auto& m : obj) {
        if (m.key == key) {
            m.value = std::move(v);
            return m.value;
        }
    }
    obj.push_back(Member{std::string(key), {}, std::move(v)});
    return obj.back().value;
}

std::string describe(const Value& v) {
    struct Describe {
        std::string operator()(const Null&) const { return "null"; }
        std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
        std::string operator()(std::int64_t i) const { return "integer `" + std::to_string(i) + "`"; }
        std::string operator()(std::uint64_t u) const { return "integer `" + std::to_string(u) + "`"; }
        std::string operator()(double d) const { return "floating point `" + format_double(d) + "`"; }
        std::string operator()(const std::string& s) const { return "string " + quote(s); }
        std::string operator()(const Array&) const { return "sequence"; }
        std::string operator()(const Object&) const { return "map"; }
    };
    return std::visit(Describe{}, v.storage());
}

}  // namespace json
