#pragma once
// Semantic versions as release manifests give them: MAJOR.MINOR.PATCH with an
// optional pre-release part after "-" and build metadata after "+".

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::update {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty: a release
    std::string build;        // empty: none
};

// The version, or none when the text is no semantic version (leading zeros in
// a number, empty or foreign characters in an identifier).
std::optional<SemVer> parse_semver(std::string_view text);

// Major, minor and patch numbers; then a pre-release sorts before its
// release, identifiers compared one by one (numbers numerically and before
// words, words by their bytes, a shorter list first); then build metadata in
// the same way, none before any.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace shell::update
