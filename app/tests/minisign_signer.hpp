#pragma once
// Minisign keys and signatures made by the tests, in the encodings the
// release manifest and the updater settings carry (Base64 of the file text).

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/base64.hpp"

namespace shell::testing {

using text::encode_base64;

class MinisignSigner {
public:
    explicit MinisignSigner(std::string key_id = "KEYID123") : key_id_(std::move(key_id)) {
        if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
        crypto_sign_keypair(public_key_.data(), secret_key_.data());
    }

    // Base64 of the public key file.
    std::string public_key() const {
        const std::string raw = "Ed" + key_id_ + std::string(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
        std::string hex(key_id_.size() * 2 + 1, '\0');
        sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(key_id_.data()), key_id_.size());
        hex.pop_back();
        return encode_base64("untrusted comment: minisign public key " + hex + "\n" + encode_base64(raw) + "\n");
    }

    // Base64 of a signature file over `data`, pre-hashed or in the legacy form.
    std::string sign(std::string_view data, bool prehashed = true,
                     std::string_view trusted_comment = "timestamp:1765000000\tfile:Velbrook-setup.exe") const {
        std::string message(data);
        if (prehashed) {
            message.assign(crypto_generichash_BYTES_MAX, '\0');
            crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
        }
        const std::string signature = detached(message);
        const std::string global = detached(signature + std::string(trusted_comment));
        return encode_base64("untrusted comment: signature from minisign secret key\n" +
                      encode_base64(std::string(prehashed ? "ED" : "Ed") + key_id_ + signature) + "\ntrusted comment: " +
                      std::string(trusted_comment) + "\n" + encode_base64(global) + "\n");
    }

    // The text of a minisign secret key file holding this key: unencrypted
    // when the password is empty, else encrypted with scrypt at its
    // smallest limits.
    std::string secret_key_file(std::string_view password = {}) const {
        const std::string secret(reinterpret_cast<const char*>(secret_key_.data()), secret_key_.size());
        std::string checksum(crypto_generichash_BYTES, '\0');
        const std::string covered = "Ed" + key_id_ + secret;
        crypto_generichash(reinterpret_cast<unsigned char*>(checksum.data()), checksum.size(),
                           reinterpret_cast<const unsigned char*>(covered.data()), covered.size(), nullptr, 0);
        std::string protected_part = key_id_ + secret + checksum;
        std::string salt(crypto_pwhash_scryptsalsa208sha256_SALTBYTES, '\0');
        randombytes_buf(salt.data(), salt.size());
        const std::uint64_t ops = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN;
        const std::uint64_t mem = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN;
        if (!password.empty()) {
            std::string stream(protected_part.size(), '\0');
            if (crypto_pwhash_scryptsalsa208sha256(reinterpret_cast<unsigned char*>(stream.data()), stream.size(),
                                                   password.data(), password.size(),
                                                   reinterpret_cast<const unsigned char*>(salt.data()), ops, mem) != 0) {
                throw std::runtime_error("scrypt cannot run");
            }
            for (std::size_t i = 0; i < stream.size(); ++i) protected_part[i] ^= stream[i];
        }
        auto le = [](std::uint64_t v) {
            std::string bytes(8, '\0');
            for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
            return bytes;
        };
        const std::string kdf = password.empty() ? std::string(2, '\0') : std::string("Sc");
        return "untrusted comment: minisign encrypted secret key\n" +
               encode_base64("Ed" + kdf + "B2" + salt + le(ops) + le(mem) + protected_part) + "\n";
    }

private:
    std::string detached(std::string_view message) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_key_.data());
        return signature;
    }

    std::string key_id_;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

}  // namespace shell::testing
