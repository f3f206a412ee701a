#pragma once
// The release manifest served by the update endpoint, and the entry in it for
// this installation.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "update/semver.hpp"

namespace shell::update {

// Where this platform's installer is and its minisign signature (the Base64
// of the signature file's text).
struct PlatformEntry {
    std::string url;
    std::string signature;
};

// The manifest as served; other members are ignored.
struct ManifestDocument {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;
};

struct Release {
    SemVer version;
    std::string version_text;  // as the manifest wrote it
    PlatformEntry installer;
};

// The platform keys looked up in `platforms`, in order.
inline constexpr std::string_view platform_keys[] = {"windows-x86_64-nsis", "windows-x86_64"};

// Reads the manifest's text and picks this platform's entry; the failure's
// display text otherwise.
std::expected<Release, std::string> read_release_manifest(std::string_view text);

}  // namespace shell::update

template <>
struct json::Record<shell::update::PlatformEntry> {
    static constexpr std::string_view name = "PlatformEntry";
    static constexpr auto members = std::tuple{
        json::required("url", &shell::update::PlatformEntry::url),
        json::required("signature", &shell::update::PlatformEntry::signature),
    };
};

template <>
struct json::Record<shell::update::ManifestDocument> {
    static constexpr std::string_view name = "ManifestDocument";
    static constexpr auto members = std::tuple{
        json::required("version", &shell::update::ManifestDocument::version).also_as("name"),
        json::optional("notes", &shell::update::ManifestDocument::notes),
        json::optional("pub_date", &shell::update::ManifestDocument::pub_date),
        json::optional("platforms", &shell::update::ManifestDocument::platforms),
        json::optional("url", &shell::update::ManifestDocument::url),
        json::optional("signature", &shell::update::ManifestDocument::signature),
    };
};
