#include "update/signature_primitives.hpp"

#include <gcrypt.h>

namespace shell::update {
namespace {

// An S-expression that frees itself.
struct Sexp {
    gcry_sexp_t value = nullptr;
    Sexp() = default;
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    ~Sexp() { gcry_sexp_release(value); }
};

// The bytes of the S-expression's `name` element, or empty.
std::string bytes_of(gcry_sexp_t sexp, const char* name) {
    Sexp element;
    element.value = gcry_sexp_find_token(sexp, name, 0);
    if (!element.value) return {};
    std::size_t size = 0;
    const char* data = gcry_sexp_nth_data(element.value, 1, &size);
    return data ? std::string(data, size) : std::string();
}

int size_of(std::string_view bytes) { return static_cast<int>(bytes.size()); }

}  // namespace

bool signature_library_ready() {
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION)) return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

Ed25519KeyPair new_ed25519_key_pair() {
    Sexp parameters, pair;
    gcry_sexp_build(&parameters.value, nullptr, "(genkey(ecc(curve Ed25519)(flags eddsa)))");
    gcry_pk_genkey(&pair.value, parameters.value);
    Sexp secret;
    secret.value = gcry_sexp_find_token(pair.value, "private-key", 0);
    const std::string public_key = bytes_of(secret.value, "q");
    return {public_key, bytes_of(secret.value, "d") + public_key};
}

std::string ed25519_sign(std::string_view message, std::string_view secret_key) {
    if (secret_key.size() != ed25519_secret_key_size) return {};
    const std::string_view seed = secret_key.substr(0, 32);
    const std::string_view public_key = secret_key.substr(32);
    Sexp key, data, signature;
    gcry_sexp_build(&key.value, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))",
                    size_of(public_key), public_key.data(), size_of(seed), seed.data());
    gcry_sexp_build(&data.value, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))", size_of(message),
                    message.data());
    if (gcry_pk_sign(&signature.value, data.value, key.value) != 0) return {};
    return bytes_of(signature.value, "r") + bytes_of(signature.value, "s");
}

bool ed25519_signature_valid(std::string_view signature, std::string_view message, std::string_view public_key) {
    if (signature.size() != ed25519_signature_size || public_key.size() != ed25519_public_key_size) return false;
    Sexp key, data, sig;
    gcry_sexp_build(&key.value, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))", size_of(public_key),
                    public_key.data());
    gcry_sexp_build(&data.value, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))", size_of(message),
                    message.data());
    gcry_sexp_build(&sig.value, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                    signature.data() + 32);
    return gcry_pk_verify(sig.value, data.value, key.value) == 0;
}

struct Blake2b512::State {
    gcry_md_hd_t hash = nullptr;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) { gcry_md_open(&state_->hash, GCRY_MD_BLAKE2B_512, 0); }

Blake2b512::~Blake2b512() { gcry_md_close(state_->hash); }

void Blake2b512::update(std::string_view piece) { gcry_md_write(state_->hash, piece.data(), piece.size()); }

std::string Blake2b512::finish() {
    const auto* digest = gcry_md_read(state_->hash, GCRY_MD_BLAKE2B_512);
    return std::string(reinterpret_cast<const char*>(digest), blake2b_512_size);
}

}  // namespace shell::update
