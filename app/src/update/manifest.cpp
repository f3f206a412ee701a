#include "update/manifest.hpp"

#include "text/rfc3339.hpp"

namespace shell::update {
namespace {

std::expected<PlatformEntry, std::string> entry_for_this_platform(const ManifestDocument& manifest) {
    if (manifest.platforms) {
        for (const auto key : platform_keys) {
            if (const auto found = manifest.platforms->find(std::string(key)); found != manifest.platforms->end()) {
                return found->second;
            }
        }
        std::string tried;
        for (const auto key : platform_keys) tried += (tried.empty() ? "\"" : ", \"") + std::string(key) + "\"";
        return std::unexpected("None of the fallback platforms [" + tried +
                               "] were found in the response `platforms` object");
    }
    if (!manifest.url) return std::unexpected(std::string("the `url` field was not set on the updater response"));
    if (!manifest.signature) {
        return std::unexpected(std::string("the `signature` field was not set on the updater response"));
    }
    return PlatformEntry{*manifest.url, *manifest.signature};
}

}  // namespace

std::expected<Release, std::string> read_release_manifest(std::string_view text) {
    const auto manifest = json::from_text<ManifestDocument>(text);
    if (!manifest) return std::unexpected(manifest.error().text());
    const auto version = parse_semver(manifest->version);
    if (!version) return std::unexpected("invalid value for `version`: " + manifest->version);
    if (manifest->pub_date && !text::parse_rfc3339(*manifest->pub_date)) {
        return std::unexpected("invalid value for `pub_date`: " + *manifest->pub_date);
    }
    auto installer = entry_for_this_platform(*manifest);
    if (!installer) return std::unexpected(installer.error());
    return Release{*version, manifest->version, std::move(*installer)};
}

}  // namespace shell::update
