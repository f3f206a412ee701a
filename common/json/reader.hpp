#pragma once
// Strict JSON text reader: RFC 8259 only, nesting limited to 128 levels,
// integers kept apart from floats, object members kept in order with
// duplicates, and only white space allowed after the value; or, by the
// options, the form a peer's request is read in.

#include <optional>
#include <span>
#include <string_view>

#include "error.hpp"
#include "value.hpp"

namespace json {

inline constexpr int max_depth = 128;

struct ReadOptions {
    // Every object's members in ascending byte order of their keys, a
    // repeated key keeping its last value and position.
    bool ordered_members = false;
    // A string's ill-formed UTF-8 read as U+FFFD (one per maximal ill-formed
    // part, as text::lossy_utf8 reads it), positions counted as in that
    // text; elsewhere such bytes are faults either way.
    bool replace_ill_formed = false;
};

Result<Value> parse(std::string_view text, ReadOptions options = {});

// Checks the text exactly as `parse` does (the same faults at the same
// positions) but keeps only the top-level object's members named in `names`:
// `found[i]` gets the value of the last member named `names[i]`, and no value
// is built for the others. False when the text holds a value that is not an
// object; then nothing is kept.
Result<bool> read_top_members(std::string_view text, ReadOptions options, std::span<const std::string_view> names,
                              std::span<std::optional<Value>> found);

}  // namespace json
