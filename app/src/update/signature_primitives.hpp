#pragma once
// The two primitives minisign is made of, Ed25519 and BLAKE2b-512, behind one
// interface whatever library the platform's build provides them from.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace shell::update {

inline constexpr std::size_t ed25519_public_key_size = 32;
// The 32-byte seed followed by the public key, as minisign stores it.
inline constexpr std::size_t ed25519_secret_key_size = 64;
inline constexpr std::size_t ed25519_signature_size = 64;
inline constexpr std::size_t blake2b_512_size = 64;

// False when the library cannot start; nothing below may be used then.
bool signature_library_ready();

struct Ed25519KeyPair {
    std::string public_key;  // ed25519_public_key_size bytes
    std::string secret_key;  // ed25519_secret_key_size bytes
};

Ed25519KeyPair new_ed25519_key_pair();

// The detached signature of `message` under `secret_key`; empty for a secret
// key of the wrong size.
std::string ed25519_sign(std::string_view message, std::string_view secret_key);

// Whether `signature` is `public_key`'s signature of `message`; false for
// inputs of the wrong size.
bool ed25519_signature_valid(std::string_view signature, std::string_view message, std::string_view public_key);

// BLAKE2b with a 64-byte digest, fed piece by piece.
class Blake2b512 {
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;

    void update(std::string_view piece);
    // The digest; the hash takes no more pieces after it.
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace shell::update
