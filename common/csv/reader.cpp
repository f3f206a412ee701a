#include "reader.hpp"

namespace csv {
namespace {

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }

    // Reads one record from a position that starts a line.
    std::expected<std::vector<std::string>, std::string> record(std::size_t number) {
        std::vector<std::string> fields;
        for (;;) {
            auto field = at_end() || text_[pos_] != '"' ? plain_field() : quoted_field(number);
            if (!field) return std::unexpected(field.error());
            fields.push_back(std::move(*field));
            if (at_end()) return fields;
            const char c = text_[pos_++];
            if (c == ',') continue;
            // c is a line break: CR LF counts as one.
            if (c == '\r' && !at_end() && text_[pos_] == '\n') ++pos_;
            return fields;
        }
    }

    // Skips line breaks that stand alone (empty lines).
    void skip_empty_lines() {
        while (!at_end() && (text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
    }

private:
    static bool ends_field(char c) { return c == ',' || c == '\n' || c == '\r'; }

    std::expected<std::string, std::string> plain_field() {
        const std::size_t start = pos_;
        while (!at_end() && !ends_field(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    std::expected<std::string, std::string> quoted_field(std::size_t number) {
        ++pos_;  // opening quote
        std::string value;
        for (;;) {
            if (at_end()) return std::unexpected("record " + std::to_string(number) + ": quoted field not closed");
            const char c = text_[pos_++];
            if (c != '"') {
                value += c;
            } else if (!at_end() && text_[pos_] == '"') {
                value += '"';
                ++pos_;
            } else {
                break;
            }
        }
        if (!at_end() && !ends_field(text_[pos_])) {
            return std::unexpected("record " + std::to_string(number) + ": unexpected character after a closing quote");
        }
        return value;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::size_t> Table::column(std::string_view name) const {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == name) return i;
    }
    return std::nullopt;
}

std::expected<Table, std::string> read(std::string_view text) {
    Scanner scanner(text);
    Table table;
    scanner.skip_empty_lines();
    if (scanner.at_end()) return std::unexpected(std::string("no header row"));
    auto header = scanner.record(1);
    if (!header) return std::unexpected(header.error());
    table.header = std::move(*header);
    for (std::size_t number = 2;; ++number) {
        scanner.skip_empty_lines();
        if (scanner.at_end()) break;
        auto row = scanner.record(number);
        if (!row) return std::unexpected(row.error());
        if (row->size() != table.header.size()) {
            return std::unexpected("record " + std::to_string(number) + ": " + std::to_string(row->size()) +
                                   " fields, the header row has " + std::to_string(table.header.size()));
        }
        table.rows.push_back(std::move(*row));
    }
    return table;
}

}  // namespace csv
