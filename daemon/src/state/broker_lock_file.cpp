#include "state/broker_lock_file.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "pal/data_dir.hpp"
#include "state/file_text.hpp"

namespace vb {
namespace {

// Read-change-writes of one file share its temporary sibling, so they must
// not overlap; one lock for all keys is enough for these small files.
std::mutex broker_lock_files;

bool ascii_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string record_file_name(std::string_view key) {
    std::string name;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (ascii_alnum(byte)) name.push_back(c);
        else if ((byte & 0xC0) != 0x80) name.push_back('_');  // one "_" per character, not per byte
    }
    return fmt::format("broker_lock_{}.json", name);
}

// What the reads and writes found, and the data folder they were in.
struct KnownRecords {
    std::filesystem::path dir;
    KnownBrokerLocks records;
};
std::atomic<std::shared_ptr<const KnownRecords>> known_records;
std::atomic<std::uint64_t> known_records_version{0};

// Whether the known records hold `state` for `key` already. No two known
// keys share a file (keep_known drops the others of a file it keeps), so the
// key's own entry tells.
bool known_as(const KnownRecords& known, std::string_view key, const BrokerLockState& state) {
    const auto own = known.records.find(key);
    return own != known.records.end() && own->second == state;
}

// Keeps `state` (none: unknown again) as the record of `key` and of every
// known key whose file is the same. Under broker_lock_files. Every read of
// a record comes here: one that found what was known copies nothing.
void keep_known(std::string_view key, const std::optional<BrokerLockState>& state) {
    const auto dir = pal::data_dir();
    const auto current = known_records.load();
    const bool same_dir = current && current->dir.native() == dir.native();
    if (same_dir && state && known_as(*current, key, *state)) return;
    auto next = std::make_shared<KnownRecords>();
    next->dir = dir;
    if (same_dir) next->records = current->records;
    const std::string file = record_file_name(key);
    std::erase_if(next->records, [&](const auto& entry) { return record_file_name(entry.first) == file; });
    if (state) next->records.insert_or_assign(std::string(key), *state);
    known_records.store(std::move(next));
    known_records_version.fetch_add(1, std::memory_order_release);
}

BrokerLockState parse_record(std::string_view key) {
    auto text = read_utf8_file(broker_lock_path(key));
    if (!text) return {};
    auto parsed = json::from_text<BrokerLockState>(*text);
    if (!parsed) return {};
    return std::move(*parsed);
}

BrokerLockState read_record(std::string_view key) {
    BrokerLockState state = parse_record(key);
    keep_known(key, state);
    return state;
}

void write_record(const BrokerLockState& state, std::string_view key) {
    const auto path = broker_lock_path(key);
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (auto written = replace_file_if_changed(path, json::to_text(state, json::Layout::indented)); !written) {
        fmt::print(stderr, "[broker_lock] atomic write failed for {}: {}\n", key, written.error().message());
        keep_known(key, std::nullopt);
        return;
    }
    keep_known(key, state);
}

}  // namespace

std::filesystem::path broker_lock_path(std::string_view key) { return pal::data_dir() / record_file_name(key); }

BrokerLockState load_broker_lock(std::string_view key) {
    std::lock_guard lock(broker_lock_files);
    return read_record(key);
}

void save_broker_lock(const BrokerLockState& state, std::string_view key) {
    std::lock_guard lock(broker_lock_files);
    write_record(state, key);
}

bool broker_lock_engaged(std::string_view key) {
    const BrokerLockState state = load_broker_lock(key);
    return state.locked || !state.prior_limits.empty();
}

void set_flatten_verified(std::string_view key, bool verified) {
    std::lock_guard lock(broker_lock_files);
    BrokerLockState state = read_record(key);
    state.flatten_verified = verified;
    write_record(state, key);
}

bool flatten_verified(std::string_view key) { return load_broker_lock(key).flatten_verified; }

bool broker_lock_capped(std::string_view key) {
    const BrokerLockState state = load_broker_lock(key);
    return state.locked && state.all_capped;
}

std::uint64_t known_broker_locks_version() { return known_records_version.load(std::memory_order_acquire); }

std::shared_ptr<const KnownBrokerLocks> known_broker_locks(const std::filesystem::path& dir) {
    auto known = known_records.load();
    if (!known || known->dir.native() != dir.native()) return nullptr;
    return std::shared_ptr<const KnownBrokerLocks>(known, &known->records);
}

}  // namespace vb
