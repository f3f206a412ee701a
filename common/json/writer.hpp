#pragma once
// JSON text writer. Compact text has no white space; indented text puts each
// member on its own line, two spaces a level, with no final newline. Floats
// take their shortest round-trip form with ".0" on whole values; non-finite
// floats are written as null.

#include <string>

#include "value.hpp"

namespace json {

enum class Layout { compact, indented };

// as_held: members in the order the object holds them (records keep their
// declared order); ascending: every object's members in ascending byte order of
// their keys, the form of bodies built as value trees.
enum class KeyOrder { as_held, ascending };

std::string write(const Value& value, Layout layout, KeyOrder order);

// Shortest text that reads back to the same double; "500.0" for whole values.
std::string format_double(double d);

// A JSON string literal with the required escapes.
std::string quote(std::string_view s);

// The same literal, appended to `out`.
void append_quoted(std::string& out, std::string_view s);

// A float as `format_double` writes it, or null when it is not finite.
void append_number(std::string& out, double d);

}  // namespace json
