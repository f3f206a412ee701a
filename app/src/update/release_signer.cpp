#include "update/release_signer.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "text/base64.hpp"
#include "json/writer.hpp"
#include "text/rfc3339.hpp"
#include "update/minisign.hpp"
#include "update/release_comment.hpp"
#include "update/semver.hpp"
#include "update/signature_primitives.hpp"

namespace shell::update {
namespace {

constexpr std::size_t key_id_size = 8;
constexpr std::size_t salt_size = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
constexpr std::size_t checksum_size = crypto_generichash_BYTES;
// "Ed", the KDF name, "B2", the salt, two 64-bit KDF limits, then the key
// id, the secret key and its checksum (the part the KDF stream covers).
constexpr std::size_t protected_size = key_id_size + ed25519_secret_key_size + checksum_size;
constexpr std::size_t key_file_size = 2 + 2 + 2 + salt_size + 8 + 8 + protected_size;

std::uint64_t little_endian(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// The second line of the file's text.
std::string_view second_line(std::string_view text) {
    const auto first_end = text.find('\n');
    if (first_end == std::string_view::npos) return {};
    text.remove_prefix(first_end + 1);
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::expected<MinisignSecretKey, std::string> read_minisign_secret_key(std::string_view file_text,
                                                                       std::string_view password) {
    if (sodium_init() < 0) return std::unexpected(std::string("the signature library cannot start"));
    const auto raw = text::decode_base64(second_line(file_text));
    if (!raw || raw->size() != key_file_size || !raw->starts_with("Ed") || raw->substr(4, 2) != "B2") {
        return std::unexpected(std::string("the secret key is not a minisign Ed25519 secret key"));
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
    const std::string kdf = raw->substr(2, 2);
    const bool encrypted = kdf == "Sc";
    std::vector<unsigned char> secret(bytes + key_file_size - protected_size, bytes + key_file_size);
    if (encrypted) {
        const unsigned char* salt = bytes + 6;
        std::vector<unsigned char> stream(protected_size);
        if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(), salt,
                                               little_endian(salt + salt_size),
                                               static_cast<std::size_t>(little_endian(salt + salt_size + 8))) != 0) {
            return std::unexpected(std::string("the secret key's password cannot be applied"));
        }
        for (std::size_t i = 0; i < secret.size(); ++i) secret[i] ^= stream[i];
    } else if (kdf != std::string(2, '\0')) {
        return std::unexpected(std::string("the secret key is not a minisign Ed25519 secret key"));
    }
    // The checksum covers the algorithm, the key id and the key: a wrong
    // password shows here. minisign leaves it zero in a key written without
    // a password, so there only a written checksum is checked.
    const unsigned char* written_checksum = secret.data() + key_id_size + ed25519_secret_key_size;
    const bool checksum_written =
        encrypted || std::any_of(written_checksum, written_checksum + checksum_size, [](unsigned char b) { return b != 0; });
    unsigned char checksum[checksum_size];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, checksum_size);
    crypto_generichash_update(&state, bytes, 2);
    crypto_generichash_update(&state, secret.data(), key_id_size + ed25519_secret_key_size);
    crypto_generichash_final(&state, checksum, checksum_size);
    // The key's second half is the public key its seed makes: damage to
    // either shows here, with or without a checksum.
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES], derived_secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(public_key, derived_secret, secret.data() + key_id_size);
    sodium_memzero(derived_secret, sizeof(derived_secret));
    const bool consistent =
        std::memcmp(public_key, secret.data() + key_id_size + crypto_sign_SEEDBYTES, sizeof(public_key)) == 0;
    if ((checksum_written && std::memcmp(checksum, written_checksum, checksum_size) != 0) || !consistent) {
        sodium_memzero(secret.data(), secret.size());
        return std::unexpected(std::string(encrypted ? "the secret key's password is wrong or the key is damaged"
                                                     : "the secret key is damaged"));
    }
    MinisignSecretKey key{std::string(secret.begin(), secret.begin() + key_id_size),
                          std::string(secret.begin() + key_id_size, secret.begin() + key_id_size + ed25519_secret_key_size)};
    sodium_memzero(secret.data(), secret.size());
    return key;
}

std::expected<std::string, std::string> sign_installer(const MinisignSecretKey& key, const std::filesystem::path& installer,
                                                       std::string_view trusted_comment) {
    const auto message = minisign_message(installer, true);
    if (!message) return std::unexpected(message.error());
    const std::string signature = ed25519_sign(*message, key.key);
    const std::string global = ed25519_sign(signature + std::string(trusted_comment), key.key);
    return text::encode_base64("untrusted comment: signature from the Velbrook release tool\n" +
                         text::encode_base64("ED" + key.key_id + signature) + "\ntrusted comment: " +
                         std::string(trusted_comment) + "\n" + text::encode_base64(global) + "\n");
}

std::expected<std::string, std::string> release_manifest(const MinisignSecretKey& key, const ReleaseToSign& release) {
    if (!parse_semver(release.version)) return std::unexpected("not a semantic version: " + release.version);
    const std::string comment =
        release_trusted_comment(release.now, release.installer.filename().string(), release.version);
    const auto signature = sign_installer(key, release.installer, comment);
    if (!signature) return std::unexpected(signature.error());
    json::Value entry{json::Object{}};
    entry.set("url", release.url);
    entry.set("signature", *signature);
    json::Value platforms{json::Object{}};
    platforms.set("windows-x86_64-nsis", std::move(entry));
    json::Value manifest{json::Object{}};
    manifest.set("version", release.version);
    const auto date = text::format_rfc3339_utc(release.now);
    if (!date) return std::unexpected(std::string("the release time is out of range"));
    manifest.set("pub_date", *date);
    manifest.set("platforms", std::move(platforms));
    return json::write(manifest, json::Layout::indented, json::KeyOrder::as_held);
}

}  // namespace shell::update
