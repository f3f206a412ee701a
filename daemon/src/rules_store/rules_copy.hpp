#pragma once
// `rules.json`: a copy of the rule set the service last knew, beside
// `rules.db`, for a start that finds the database held by another process.
// Only the service's account can open it, and it is replaced whole by a
// rename, so no reader can keep it from being read or written.

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "rules_store/rules_db.hpp"

namespace vb {

struct KeptRules {
    StoredRules stored;
    // `rules.db` holds the same rule set. False from before a write of the
    // database until that write is done: a database that was written last
    // then lags behind this copy.
    bool in_database = false;

    bool operator==(const KeptRules&) const = default;
};

std::filesystem::path rules_copy_path();

// None when there is no copy or it does not read.
std::optional<KeptRules> read_rules_copy();

std::expected<void, std::error_code> write_rules_copy(const KeptRules& kept);

}  // namespace vb
