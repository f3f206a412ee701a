#include "state/account_cache.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "state/file_text.hpp"

namespace vb {
namespace {

std::mutex account_cache_lock;

// What the file holds, as last read or written, and the file's stamp then
// (none: no file); under account_cache_lock.
struct KnownCache {
    std::filesystem::path file;
    std::optional<FileStamp> stamp;
    AccountCache cache;
};
std::optional<KnownCache> known;

std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
    auto stamp = file_stamp(file);
    return stamp ? std::optional(*stamp) : std::nullopt;
}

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

AccountCache read_cache(const std::filesystem::path& file) {
    auto text = read_utf8_file(file);
    if (!text) return {};
    auto value = json::parse(*text);
    if (!value) return {};
    null_figures_to_nan(*value);
    auto cache = json::Codec<AccountCache>::read(*value);
    return cache ? std::move(*cache) : AccountCache{};
}

// Writes the file, and keeps what it then holds; after a failure, what it
// holds is read again when next needed.
void write_cache(AccountCache cache) {
    const auto path = account_cache_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec || !pal::write_file_atomic(path, json::to_text(cache, json::Layout::indented), pal::owner_only_mode)) {
        known.reset();
        return;
    }
    auto stamp = stamp_of(path);
    known = KnownCache{path, stamp, std::move(cache)};
}

// The file's content read afresh, with the stamp it had before the read: a
// change made while it was read makes the next use read it again.
KnownCache read_known(std::filesystem::path file) {
    auto stamp = stamp_of(file);
    AccountCache cache = read_cache(file);
    return KnownCache{std::move(file), stamp, std::move(cache)};
}

// The file's content, read only when the file is not the one last read or
// written (another data folder, or changed by someone else).
const AccountCache& current_cache() {
    auto path = account_cache_path();
    if (!known || known->file != path || known->stamp != stamp_of(path)) known = read_known(std::move(path));
    return known->cache;
}

// A figure that is not finite is stored as null: any two such read back alike.
bool same_when_stored(double a, double b) { return a == b || (!std::isfinite(a) && !std::isfinite(b)); }

bool same_when_stored(const AccountSnapshot& a, const AccountSnapshot& b) {
    return a.id == b.id && a.name == b.name && same_when_stored(a.balance, b.balance) && same_when_stored(a.pnl, b.pnl) &&
           a.login == b.login && a.broker == b.broker && a.demo == b.demo;
}

}  // namespace

std::filesystem::path account_cache_path() { return pal::data_dir() / "account_cache.json"; }

AccountCache load_account_cache() {
    std::lock_guard lock(account_cache_lock);
    known = read_known(account_cache_path());
    return known->cache;
}

void save_account_cache(const AccountCache& cache) {
    std::lock_guard lock(account_cache_lock);
    write_cache(cache);
}

void cache_accounts(const std::string& key, const std::vector<AccountSnapshot>& accounts) {
    if (accounts.empty()) return;
    std::lock_guard lock(account_cache_lock);
    const AccountCache& current = current_cache();
    const auto stored = current.find(key);
    if (stored != current.end() && std::ranges::equal(stored->second, accounts, [](const auto& a, const auto& b) {
            return same_when_stored(a, b);
        })) {
        return;
    }
    AccountCache changed = current;
    changed.insert_or_assign(key, accounts);
    write_cache(std::move(changed));
}

void uncache_accounts(const std::string& key) {
    std::lock_guard lock(account_cache_lock);
    const AccountCache& current = current_cache();
    if (!current.contains(key)) return;
    AccountCache changed = current;
    changed.erase(key);
    write_cache(std::move(changed));
}

}  // namespace vb
