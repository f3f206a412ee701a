#pragma once
// A strict CSV reader: fields separated by commas; a field may be enclosed in
// double quotes, where a doubled quote stands for one and commas and line
// breaks are part of the field; records end at LF, CR or CR LF; empty lines
// are skipped. The first record is the header row, and every record must have
// as many fields as it. Fields are kept as written (nothing is trimmed).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace csv {

struct Table {
    std::vector<std::string> header;
    // The data records; record n of the text (the header is record 1) is
    // rows[n - 2].
    std::vector<std::vector<std::string>> rows;

    // The index of the header's column named `name`; none when absent.
    std::optional<std::size_t> column(std::string_view name) const;
};

// The table, or the first error's text (which names the record).
std::expected<Table, std::string> read(std::string_view text);

}  // namespace csv
