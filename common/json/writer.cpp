#include "writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace json {
namespace {

class TextWriter {
public:
    TextWriter(Layout layout, KeyOrder order) : layout_(layout), order_(order) {}

    void value(const Value& v, int depth) {
        std::visit([&](const auto& x) { scalar_or_container(x, depth); }, v.storage());
    }

    std::string take() { return std::move(out_); }

private:
    void scalar_or_container(const Null&, int) { out_ += "null"; }
    void scalar_or_container(bool b, int) { out_ += b ? "true" : "false"; }
    void scalar_or_container(std::int64_t i, int) { out_ += std::to_string(i); }
    void scalar_or_container(std::uint64_t u, int) { out_ += std::to_string(u); }
    void scalar_or_container(double d, int) { append_number(out_, d); }
    void scalar_or_container(const std::string& s, int) { append_quoted(out_, s); }

    void scalar_or_container(const Array& a, int depth) {
        if (a.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i > 0) out_ += ',';
            newline(depth + 1);
            value(a[i], depth + 1);
        }
        newline(depth);
        out_ += ']';
    }

    void scalar_or_container(const Object& o, int depth) {
        if (o.empty()) {
            out_ += "{}";
            return;
        }
        std::vector<const Member*> members;
        members.reserve(o.size());
        for (const auto& m : o) members.push_back(&m);
        if (order_ == KeyOrder::ascending) {
            std::stable_sort(members.begin(), members.end(),
                             [](const Member* a, const Member* b) { return a->key < b->key; });
        }
        out_ += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out_ += ',';
            newline(depth + 1);
            append_quoted(out_, members[i]->key);
            out_ += layout_ == Layout::indented ? ": " : ":";
            value(members[i]->value, depth + 1);
        }
        newline(depth);
        out_ += '}';
    }

    void newline(int depth) {
        if (layout_ != Layout::indented) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    Layout layout_;
    KeyOrder order_;
    std::string out_;
};

}  // namespace

std::string write(const Value& value, Layout layout, KeyOrder order) {
    TextWriter w(layout, order);
    w.value(value, 0);
    return w.take();
}

std::string format_double(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, end);
    if (std::isfinite(d) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_quoted(out, s);
    return out;
}

void append_number(std::string& out, double d) { out += std::isfinite(d) ? format_double(d) : "null"; }

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto needs_escape = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; };
    out += '"';
    // Runs of bytes that stand as they are go in whole; most texts are one run.
    for (std::size_t at = 0; at < s.size();) {
        std::size_t run_end = at;
        while (run_end < s.size() && !needs_escape(static_cast<unsigned char>(s[run_end]))) ++run_end;
        out.append(s.substr(at, run_end - at));
        if (run_end == s.size()) break;
        const auto c = static_cast<unsigned char>(s[run_end]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
        at = run_end + 1;
    }
    out += '"';
}

}  // namespace json
