#pragma once
// Minisign keys and signatures made by the tests, in the encodings the
// release manifest and the updater settings carry (Base64 of the file text).

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/base64.hpp"
#include "update/signature_primitives.hpp"

namespace shell::testing {

using text::encode_base64;

class MinisignSigner {
public:
    explicit MinisignSigner(std::string key_id = "KEYID123") : key_id_(std::move(key_id)) {
        if (!update::signature_library_ready()) throw std::runtime_error("the signature library cannot start");
        key_pair_ = update::new_ed25519_key_pair();
    }

    const std::string& key_id() const { return key_id_; }
    const std::string& secret_key() const { return key_pair_.secret_key; }

    // Base64 of the public key file.
    std::string public_key() const {
        std::string hex;
        for (const unsigned char byte : key_id_) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", byte);
            hex += digits;
        }
        return encode_base64("untrusted comment: minisign public key " + hex + "\n" +
                             encode_base64("Ed" + key_id_ + key_pair_.public_key) + "\n");
    }

    // Base64 of a signature file over `data`, pre-hashed or in the legacy form.
    std::string sign(std::string_view data, bool prehashed = true,
                     std::string_view trusted_comment = "timestamp:1765000000\tfile:Velbrook-setup.exe") const {
        std::string message(data);
        if (prehashed) {
            update::Blake2b512 hash;
            hash.update(data);
            message = hash.finish();
        }
        const std::string signature = update::ed25519_sign(message, key_pair_.secret_key);
        const std::string global = update::ed25519_sign(signature + std::string(trusted_comment), key_pair_.secret_key);
        return encode_base64("untrusted comment: signature from minisign secret key\n" +
                             encode_base64(std::string(prehashed ? "ED" : "Ed") + key_id_ + signature) +
                             "\ntrusted comment: " + std::string(trusted_comment) + "\n" + encode_base64(global) + "\n");
    }

private:
    std::string key_id_;
    update::Ed25519KeyPair key_pair_;
};

}  // namespace shell::testing
