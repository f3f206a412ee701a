#pragma once
// Minisign keys and signatures made by the tests, in the encodings the
// release manifest and the updater settings carry (Base64 of the file text).

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace shell::testing {

inline std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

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
        return base64("untrusted comment: minisign public key " + hex + "\n" + base64(raw) + "\n");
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
        return base64("untrusted comment: signature from minisign secret key\n" +
                      base64(std::string(prehashed ? "ED" : "Ed") + key_id_ + signature) + "\ntrusted comment: " +
                      std::string(trusted_comment) + "\n" + base64(global) + "\n");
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
