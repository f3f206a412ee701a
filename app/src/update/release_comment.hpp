#pragma once
// The trusted comment of a release's installer signature. The manifest's
// version is not signed; the trusted comment is, so it carries the version
// the installer was released as, and the updater installs only what it names.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "update/semver.hpp"

namespace shell::update {

// "timestamp:{seconds}\tfile:{file name}\tversion:{version}", as the release
// tool signs it.
std::string release_trusted_comment(std::int64_t timestamp, std::string_view file_name, std::string_view version);

// Succeeds when the comment's "version:" field names `offered` (compared as
// semantic versions); otherwise "the installer's signature names no version"
// or "the installer's signature names version {named}, not the offered
// {offered}".
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment, const SemVer& offered,
                                                      std::string_view offered_text);

}  // namespace shell::update
