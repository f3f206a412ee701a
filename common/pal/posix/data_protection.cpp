#include "../data_protection.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "../unique_sibling.hpp"
#include "fresh_file.hpp"

namespace pal {
namespace {

namespace fs = std::filesystem;

using Key = std::string;  // crypto_secretbox_KEYBYTES bytes

fs::path machine_key_path() {
    const char* override_path = std::getenv("VELBROOK_MACHINE_KEY_FILE");
    if (override_path != nullptr && *override_path != '\0') return override_path;
    return "/var/lib/velbrook-protect/machine.key";
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::expected<Key, std::string> read_key(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("machine key unreadable: " + path.string());
    Key key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (key.size() != crypto_secretbox_KEYBYTES) return std::unexpected("machine key has the wrong length: " + path.string());
    return key;
}

// Writes a fresh random key under a private temporary name and links it into
// place, so a concurrent reader never sees a partial key and the first of two
// creators wins.
std::expected<void, std::string> create_key(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("machine key folder: " + ec.message());
    const fs::path staging = unique_sibling(path);
    auto file = posix::create_fresh_file(staging, fs::perms::owner_read | fs::perms::owner_write);
    if (!file) return std::unexpected("machine key: " + file.error().message());
    unsigned char key[crypto_secretbox_KEYBYTES];
    crypto_secretbox_keygen(key);
    auto written = posix::write_synced_and_close(*file, std::string_view(reinterpret_cast<const char*>(key), sizeof key));
    sodium_memzero(key, sizeof key);
    if (!written) {
        ::unlink(staging.c_str());
        return std::unexpected("machine key: " + written.error().message());
    }
    const bool linked = ::link(staging.c_str(), path.c_str()) == 0 || errno == EEXIST;
    const int link_error = errno;
    ::unlink(staging.c_str());
    if (!linked) return std::unexpected("machine key: " + errno_text(link_error));
    return {};
}

std::expected<Key, std::string> machine_key() {
    if (sodium_init() < 0) return std::unexpected(std::string("libsodium failed to initialise"));
    const fs::path path = machine_key_path();
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        if (auto created = create_key(path); !created) return std::unexpected(created.error());
    }
    return read_key(path);
}

}  // namespace

std::expected<std::string, std::string> protect_data(std::string_view plain) {
    auto key = machine_key();
    if (!key) return std::unexpected(key.error());
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), nonce, reinterpret_cast<const unsigned char*>(key->data()));
    sodium_memzero(key->data(), key->size());
    return sealed;
}

std::expected<std::string, std::string> unprotect_data(std::string_view sealed) {
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::unexpected(std::string("protected data is too short"));
    }
    auto key = machine_key();
    if (!key) return std::unexpected(key.error());
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t boxed = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::string plain(boxed - crypto_secretbox_MACBYTES, '\0');
    const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                                  nonce + crypto_secretbox_NONCEBYTES, boxed, nonce,
                                                  reinterpret_cast<const unsigned char*>(key->data()));
    sodium_memzero(key->data(), key->size());
    if (opened != 0) return std::unexpected(std::string("protected data does not open with this machine's key"));
    return plain;
}

}  // namespace pal
