/*
 * Turns the kept rule set into indented JSON and back, with the mark that tells `load_rules` which
 * store to believe. A save writes the file twice: first with `in_database` false, then with true
 * once the database has the row. If the database write fails, false stays on disk and the next
 * load that can read the database writes it from this copy.
 */
#include "rules_store/rules_copy.hpp"

#include "pal/data_dir.hpp"
#include "state/file_text.hpp"

namespace vb {
namespace {

// The file's form: the rule set and its owner beside the database's mark.
struct KeptRulesFile {
    RuleConfig rules;
    std::optional<std::string> owner;
    bool in_database = false;
};

}  // namespace
}  // namespace vb

template <>
struct json::Record<vb::KeptRulesFile> {
    using R = vb::KeptRulesFile;
    static constexpr std::string_view name = "KeptRules";
    static constexpr auto members = std::tuple{
        json::required("rules", &R::rules),
        json::required("owner", &R::owner),
        json::required("in_database", &R::in_database),
    };
};

namespace vb {

std::filesystem::path rules_copy_path() { return pal::data_dir() / "rules.json"; }

std::optional<KeptRules> read_rules_copy() {
    auto text = read_utf8_file(rules_copy_path());
    if (!text) return std::nullopt;
    auto file = json::from_text<KeptRulesFile>(*text);
    // Text that does not parse counts as no copy, so `load_rules` falls back to the database's
    // row.
    if (!file) return std::nullopt;
    return KeptRules{StoredRules{std::move(file->rules), std::move(file->owner)}, file->in_database};
}

std::expected<void, std::error_code> write_rules_copy(const KeptRules& kept) {
    const KeptRulesFile file{kept.stored.rules, kept.stored.owner, kept.in_database};
    const auto path = rules_copy_path();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);  // a failure is the write's to report
    return replace_file_if_changed(path, json::to_text(file, json::Layout::indented));
}

}  // namespace vb
