#include "update/minisign.hpp"

#include <vector>

#include "text/base64.hpp"
#include "update/signature_primitives.hpp"

namespace shell::update {
namespace {

constexpr std::size_t key_id_size = 8;
constexpr std::string_view legacy_algorithm = "Ed";
constexpr std::string_view prehashed_algorithm = "ED";
constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

// The text's lines without their line ends ("\n" or "\r\n"), empty lines
// dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::expected<std::string, std::string> decode(std::string_view base64, std::string_view what) {
    auto bytes = text::decode_base64(base64);
    if (!bytes) return std::unexpected("invalid encoding in " + std::string(what));
    return std::move(*bytes);
}

struct PublicKey {
    std::string key_id;
    std::string key;
};

std::expected<PublicKey, std::string> read_public_key(std::string_view encoded_file) {
    const auto file = decode(encoded_file, "the public key");
    if (!file) return std::unexpected(file.error());
    const auto lines = lines_of(*file);
    if (lines.size() != 2) return std::unexpected(std::string("the public key is not a minisign public key"));
    const auto raw = decode(lines[1], "the public key");
    if (!raw) return std::unexpected(raw.error());
    if (raw->size() != 2 + key_id_size + ed25519_public_key_size || !raw->starts_with(legacy_algorithm)) {
        return std::unexpected(std::string("the public key is not a minisign Ed25519 key"));
    }
    return PublicKey{raw->substr(2, key_id_size), raw->substr(2 + key_id_size)};
}

struct Signature {
    bool prehashed = false;
    std::string key_id;
    std::string signature;  // over the data, or over its BLAKE2b-512 hash
    std::string trusted_comment;
    std::string global_signature;  // over `signature` followed by `trusted_comment`
};

std::expected<Signature, std::string> read_signature(std::string_view encoded_file) {
    const auto file = decode(encoded_file, "the signature");
    if (!file) return std::unexpected(file.error());
    const auto lines = lines_of(*file);
    if (lines.size() != 4 || !lines[2].starts_with(trusted_comment_prefix)) {
        return std::unexpected(std::string("the signature is not a minisign signature"));
    }
    const auto raw = decode(lines[1], "the signature");
    if (!raw) return std::unexpected(raw.error());
    const auto global = decode(lines[3], "the global signature");
    if (!global) return std::unexpected(global.error());
    const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
    if (raw->size() != 2 + key_id_size + ed25519_signature_size ||
        (algorithm != legacy_algorithm && algorithm != prehashed_algorithm) || global->size() != ed25519_signature_size) {
        return std::unexpected(std::string("the signature is not a minisign Ed25519 signature"));
    }
    return Signature{algorithm == prehashed_algorithm, raw->substr(2, key_id_size), raw->substr(2 + key_id_size),
                     std::string(lines[2].substr(trusted_comment_prefix.size())), *global};
}

std::string read_failure(const std::error_code& error) { return "cannot read the downloaded file: " + error.message(); }

}  // namespace

std::expected<std::string, std::string> minisign_message(const pal::HeldFile& file, bool prehashed) {
    std::string message;
    Blake2b512 hash;
    const auto read = file.read([&](std::string_view piece) {
        if (prehashed) {
            hash.update(piece);
        } else {
            message.append(piece);
        }
        return true;
    });
    if (!read) return std::unexpected(read_failure(read.error()));
    if (!prehashed) return message;
    return hash.finish();
}

std::expected<std::string, std::string> minisign_message(const std::filesystem::path& file, bool prehashed) {
    const auto held = pal::HeldFile::hold(file);
    if (!held) return std::unexpected(read_failure(held.error()));
    return minisign_message(*held, prehashed);
}

std::expected<std::string, std::string> verify_minisign(std::string_view public_key, std::string_view signature,
                                                        const pal::HeldFile& file) {
    if (!signature_library_ready()) return std::unexpected(std::string("the signature library cannot start"));
    const auto key = read_public_key(public_key);
    if (!key) return std::unexpected(key.error());
    const auto sig = read_signature(signature);
    if (!sig) return std::unexpected(sig.error());
    if (sig->key_id != key->key_id) {
        return std::unexpected(std::string("the signature was made with a different key than the one trusted"));
    }
    const auto message = minisign_message(file, sig->prehashed);
    if (!message) return std::unexpected(message.error());
    if (!ed25519_signature_valid(sig->signature, *message, key->key)) {
        return std::unexpected(std::string("the signature does not match the downloaded file"));
    }
    if (!ed25519_signature_valid(sig->global_signature, sig->signature + sig->trusted_comment, key->key)) {
        return std::unexpected(std::string("the signature's trusted comment was altered"));
    }
    return sig->trusted_comment;
}

std::expected<std::string, std::string> verify_minisign(std::string_view public_key, std::string_view signature,
                                                        const std::filesystem::path& file) {
    const auto held = pal::HeldFile::hold(file);
    if (!held) return std::unexpected(read_failure(held.error()));
    return verify_minisign(public_key, signature, *held);
}

}  // namespace shell::update
