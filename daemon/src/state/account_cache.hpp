#pragma once
// `account_cache.json`: the last account list seen for each broker session,
// keyed by its session key, under the cache's own process-wide lock. The
// file's content is kept in memory once read, so a change is written without
// a read, and a list that is already stored writes nothing.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace vb {

struct AccountSnapshot {
    std::int64_t id = 0;
    std::string name;
    double balance = 0;
    double pnl = 0;
    std::string login;
    std::string broker;
    bool demo = false;

    bool operator==(const AccountSnapshot&) const = default;
};

using AccountCache = std::map<std::string, std::vector<AccountSnapshot>>;

std::filesystem::path account_cache_path();

// Read from the file: empty when it cannot be read or parsed. A balance or
// result stored as null (a figure that was not finite) reads as not-a-number.
AccountCache load_account_cache();
void save_account_cache(const AccountCache& cache);

// Stores a non-empty list under the key; an empty list, or the list the file
// holds already, changes nothing.
void cache_accounts(const std::string& key, const std::vector<AccountSnapshot>& accounts);
void uncache_accounts(const std::string& key);

}  // namespace vb

template <>
struct json::Record<vb::AccountSnapshot> {
    using R = vb::AccountSnapshot;
    static constexpr std::string_view name = "AccountSnapshot";
    static constexpr auto members = std::tuple{
        json::required("id", &R::id),           json::required("name", &R::name),
        json::required("balance", &R::balance), json::required("pnl", &R::pnl),
        json::defaulted("login", &R::login),    json::defaulted("broker", &R::broker),
        json::defaulted("demo", &R::demo),
    };
};
