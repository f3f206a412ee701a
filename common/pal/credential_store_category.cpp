#include "credential_store.hpp"

namespace pal {
namespace {

class CredentialStoreCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "credential store"; }
    std::string message(int code) const override { return "Windows error " + std::to_string(code); }
};

}  // namespace

const std::error_category& credential_store_category() {
    static const CredentialStoreCategory category;
    return category;
}

}  // namespace pal
