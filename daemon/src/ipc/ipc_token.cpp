#include "ipc/ipc_token.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include <fmt/core.h>

#include "pal/atomic_file.hpp"
#include "pal/data_dir.hpp"
#include "pal/random.hpp"

namespace vb {
namespace {

std::once_flag token_once;
std::string token_cell;
std::atomic<bool> token_set{false};

void write_token_file(const std::string& token) {
    const std::filesystem::path path = ipc_token_path();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) fmt::print(stderr, "[ipc] token dir create failed: {}\n", error.message());
    // The desktop app reads it as its user.
    if (auto written = pal::write_file_atomic(path, token, pal::users_read_mode); !written) {
        fmt::print(stderr, "[ipc] token file write failed: {}\n", written.error().message());
    }
}

}  // namespace

std::filesystem::path ipc_token_path() { return pal::data_dir() / "ipc_token"; }

std::string generate_ipc_token() {
    std::array<unsigned char, 32> bytes{};
    pal::fill_random(bytes);
    std::string token;
    token.reserve(64);
    for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
    return token;
}

void init_ipc_token() {
    std::call_once(token_once, [] {
        std::string token = generate_ipc_token();
        write_token_file(token);
        token_cell = std::move(token);
        token_set.store(true, std::memory_order_release);
    });
}

bool ipc_token_matches(std::optional<std::string_view> candidate) {
    if (!candidate || !token_set.load(std::memory_order_acquire)) return false;
    const std::string_view token = token_cell;
    if (candidate->size() != token.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>((*candidate)[i] ^ token[i]);
    }
    return difference == 0;
}

}  // namespace vb
