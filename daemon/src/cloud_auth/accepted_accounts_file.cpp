/*
 * Turns the accepted accounts into an indented JSON file and back, with tokens sealed in the file
 * and plain in memory. Loading parses the record, opens each token and then checks the base URLs,
 * dropping single accounts that fail. Storing seals a copy of the whole list before it writes, and
 * one failure stops the store. The order of the list is kept both ways.
 */
#include "cloud_auth/accepted_accounts_file.hpp"

#include <cstdio>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "json/record.hpp"
#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "state/file_text.hpp"
#include "state/protected_secret.hpp"

namespace vb {
namespace {

struct StoredAccounts {
    std::vector<CloudAuth> accounts;
};

}  // namespace
}  // namespace vb

// A specialization of json::Record must stand in a namespace that encloses the template, so vb is
// closed here and opened again below.
template <>
struct json::Record<vb::CloudAuth> {
    using R = vb::CloudAuth;
    static constexpr std::string_view name = "CloudAccount";
    static constexpr auto members = std::tuple{
        json::required("user_id", &R::user_id),
        json::required("api_base_url", &R::api_base_url),
        json::defaulted("protection_api_base_url", &R::protection_api_base_url),
        json::required("access_token", &R::access_token),
        json::defaulted("device_id", &R::device_id),
    };
};

template <>
struct json::Record<vb::StoredAccounts> {
    static constexpr std::string_view name = "CloudAccounts";
    static constexpr auto members = std::tuple{json::required("accounts", &vb::StoredAccounts::accounts)};
};

namespace vb {
namespace {

void log_unread(std::string_view why) {
    fmt::print(stderr, "[cloud_lock] {} not read: {}\n", accepted_accounts_path().filename().string(), why);
}

bool bases_allowed(const CloudAuth& auth) {
    const auto& protection = auth.protection_api_base_url;
    // An absent or empty protection base passes, as there is no second address to check; a filled
    // one must pass the same test as the main base.
    return cloud_base_allowed(auth.api_base_url) && (!protection || protection->empty() || cloud_base_allowed(*protection));
}

}  // namespace

std::filesystem::path accepted_accounts_path() { return pal::data_dir() / "cloud_accounts.json"; }

std::vector<CloudAuth> load_accepted_accounts() {
    const auto text = read_utf8_file(accepted_accounts_path());
    if (!text) {
        // Any other read error, such as no file yet, returns no accounts without a log line.
        if (text.error() == FileReadError::unreadable) log_unread("the file cannot be read");
        if (text.error() == FileReadError::not_utf8) log_unread("stream did not contain valid UTF-8");
        return {};
    }
    auto stored = json::from_text<StoredAccounts>(*text);
    if (!stored) {
        log_unread(stored.error().text());
        return {};
    }
    std::vector<CloudAuth> accounts;
    for (CloudAuth& account : stored->accounts) {
        auto token = unprotect_secret(account.access_token);
        if (!token) {
            log_unread(fmt::format("the token of {} cannot be opened: {}", account.user_id, token.error()));
            continue;
        }
        account.access_token = std::move(*token);
        if (bases_allowed(account)) accounts.push_back(std::move(account));
    }
    return accounts;
}

std::expected<void, std::string> store_accepted_accounts(const std::vector<CloudAuth>& accounts) {
    // The copy is sealed, so the caller's accounts keep their plain tokens; a failure to seal
    // returns before the write and leaves the stored file as it was.
    StoredAccounts sealed{accounts};
    for (CloudAuth& account : sealed.accounts) {
        auto token = protect_secret(account.access_token);
        if (!token) return std::unexpected("a token could not be protected: " + token.error());
        account.access_token = std::move(*token);
    }
    const auto written =
        pal::write_file_atomic(accepted_accounts_path(), json::to_text(sealed, json::Layout::indented), pal::owner_only_mode);
    if (!written) return std::unexpected("write failed: " + written.error().message());
    return {};
}

}  // namespace vb
