#pragma once
// Signing a release's installer the way the updater checks it: a minisign
// signature in the pre-hashed form whose trusted comment names the version,
// and the release manifest that offers it. Used by the release tool, which
// runs on the Linux build machine: reading an encrypted key needs libsodium's
// scrypt.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::update {

struct MinisignSecretKey {
    std::string key_id;
    std::string key;  // the Ed25519 secret key: its seed, then its public key
};

// Reads a minisign secret key file's text: unencrypted, or encrypted with
// scrypt under `password`. The error text says what did not hold.
std::expected<MinisignSecretKey, std::string> read_minisign_secret_key(std::string_view file_text,
                                                                       std::string_view password);

// Base64 of the minisign signature file over the file at `installer`, with
// `trusted_comment`, as the manifest carries it.
std::expected<std::string, std::string> sign_installer(const MinisignSecretKey& key,
                                                       const std::filesystem::path& installer,
                                                       std::string_view trusted_comment);

struct ReleaseToSign {
    std::filesystem::path installer;
    std::string version;    // a semantic version
    std::string url;        // where the installer will be served
    std::int64_t now = 0;   // Unix seconds: the signature's timestamp and the manifest's date
};

// The release manifest (JSON text) offering the signed installer under the
// platform key "windows-x86_64-nsis"; the trusted comment is
// `release_trusted_comment` of the time, the installer's file name and the
// version.
std::expected<std::string, std::string> release_manifest(const MinisignSecretKey& key, const ReleaseToSign& release);

}  // namespace shell::update
