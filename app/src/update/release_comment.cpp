#include "update/release_comment.hpp"

#include <compare>

namespace shell::update {
namespace {

constexpr std::string_view version_field = "version:";

// The value of the comment's "version:" field (fields are separated by
// tabs), or none.
std::optional<std::string_view> named_version(std::string_view comment) {
    while (!comment.empty()) {
        const auto end = comment.find('\t');
        const std::string_view field = comment.substr(0, end);
        if (field.starts_with(version_field)) return field.substr(version_field.size());
        if (end == std::string_view::npos) break;
        comment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace

std::string release_trusted_comment(std::int64_t timestamp, std::string_view file_name, std::string_view version) {
    return "timestamp:" + std::to_string(timestamp) + "\tfile:" + std::string(file_name) + "\t" +
           std::string(version_field) + std::string(version);
}

std::expected<void, std::string> check_signed_version(std::string_view trusted_comment, const SemVer& offered,
                                                      std::string_view offered_text) {
    const auto named = named_version(trusted_comment);
    if (!named) return std::unexpected(std::string("the installer's signature names no version"));
    const auto version = parse_semver(*named);
    if (version && compare_versions(*version, offered) == std::strong_ordering::equal) return {};
    return std::unexpected("the installer's signature names version " + std::string(*named) + ", not the offered " +
                           std::string(offered_text));
}

}  // namespace shell::update
