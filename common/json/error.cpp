#include "error.hpp"

namespace json {

std::string Error::text() const {
    if (position.line == 0) return message;
    return message + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

}  // namespace json
