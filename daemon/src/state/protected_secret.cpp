#include "state/protected_secret.hpp"

#include <string_view>

#include "pal/data_protection.hpp"
#include "text/base64.hpp"

namespace vb {
namespace {

constexpr std::string_view protected_marker = "vbprotected:v1:";

}  // namespace

std::expected<std::string, std::string> protect_secret(const std::string& plain) {
    auto sealed = pal::protect_data(plain);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    return std::string(protected_marker) + text::encode_base64(*sealed);
}

std::expected<std::string, std::string> unprotect_secret(const std::string& stored) {
    if (!stored.starts_with(protected_marker)) return stored;
    const std::string_view encoded = std::string_view(stored).substr(protected_marker.size());
    const auto sealed = text::decode_base64(encoded);
    if (!sealed) return std::unexpected(std::string("a protected secret is not valid Base64"));
    return pal::unprotect_data(*sealed);
}

}  // namespace vb
