#include "update/signature_primitives.hpp"

#include <sodium.h>

namespace shell::update {

static_assert(crypto_sign_PUBLICKEYBYTES == ed25519_public_key_size);
static_assert(crypto_sign_SECRETKEYBYTES == ed25519_secret_key_size);
static_assert(crypto_sign_BYTES == ed25519_signature_size);
static_assert(crypto_generichash_BYTES_MAX == blake2b_512_size);

namespace {

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

bool signature_library_ready() { return sodium_init() >= 0; }

Ed25519KeyPair new_ed25519_key_pair() {
    Ed25519KeyPair pair{std::string(ed25519_public_key_size, '\0'), std::string(ed25519_secret_key_size, '\0')};
    crypto_sign_keypair(bytes(pair.public_key), bytes(pair.secret_key));
    return pair;
}

std::string ed25519_sign(std::string_view message, std::string_view secret_key) {
    std::string signature(ed25519_signature_size, '\0');
    if (secret_key.size() != ed25519_secret_key_size) return {};
    crypto_sign_detached(bytes(signature), nullptr, bytes(message), message.size(), bytes(secret_key));
    return signature;
}

bool ed25519_signature_valid(std::string_view signature, std::string_view message, std::string_view public_key) {
    return signature.size() == ed25519_signature_size && public_key.size() == ed25519_public_key_size &&
           crypto_sign_verify_detached(bytes(signature), bytes(message), message.size(), bytes(public_key)) == 0;
}

struct Blake2b512::State {
    crypto_generichash_state hash;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
    crypto_generichash_init(&state_->hash, nullptr, 0, blake2b_512_size);
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view piece) { crypto_generichash_update(&state_->hash, bytes(piece), piece.size()); }

std::string Blake2b512::finish() {
    std::string digest(blake2b_512_size, '\0');
    crypto_generichash_final(&state_->hash, bytes(digest), digest.size());
    return digest;
}

}  // namespace shell::update
