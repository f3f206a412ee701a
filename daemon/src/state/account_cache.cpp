#include "state/account_cache.hpp"

#include <limits>
#include <mutex>
#include <system_error>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "state/file_text.hpp"

namespace vb {
namespace {

std::mutex account_cache_lock;

// The writer stores a figure that is not finite as null; reading such a null
// back as not-a-number keeps one bad figure from costing every session its
// cached accounts.
void null_figures_to_nan(json::Value& cache) {
    if (!cache.is_object()) return;
    for (auto& session : cache.as_object()) {
        if (!session.value.is_array()) continue;
        for (auto& account : session.value.as_array()) {
            if (!account.is_object()) continue;
            for (auto& member : account.as_object()) {
                if ((member.key == "balance" || member.key == "pnl") && member.value.is_null()) {
                    member.value = json::Value{std::numeric_limits<double>::quiet_NaN()};
                }
            }
        }
    }
}

AccountCache read_cache() {
    auto text = read_utf8_file(account_cache_path());
    if (!text) return {};
    auto value = json::parse(*text);
    if (!value) return {};
    null_figures_to_nan(*value);
    auto cache = json::Codec<AccountCache>::read(*value);
    return cache ? std::move(*cache) : AccountCache{};
}

void write_cache(const AccountCache& cache) {
    const auto path = account_cache_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return;
    (void)pal::write_file_atomic(path, json::to_text(cache, json::Layout::indented));
}

}  // namespace

std::filesystem::path account_cache_path() { return pal::data_dir() / "account_cache.json"; }

AccountCache load_account_cache() {
    std::lock_guard lock(account_cache_lock);
    return read_cache();
}

void save_account_cache(const AccountCache& cache) {
    std::lock_guard lock(account_cache_lock);
    write_cache(cache);
}

void cache_accounts(const std::string& key, const std::vector<AccountSnapshot>& accounts) {
    if (accounts.empty()) return;
    std::lock_guard lock(account_cache_lock);
    AccountCache cache = read_cache();
    cache.insert_or_assign(key, accounts);
    write_cache(cache);
}

void uncache_accounts(const std::string& key) {
    std::lock_guard lock(account_cache_lock);
    AccountCache cache = read_cache();
    if (cache.erase(key) > 0) write_cache(cache);
}

}  // namespace vb
