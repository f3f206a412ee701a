#include "update/installer.hpp"

#include <zip.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "pal/installer_start.hpp"
#include "pal/new_file.hpp"

namespace fs = std::filesystem;

namespace shell::update {
namespace {

constexpr std::string_view zip_magic = "PK\x03\x04";
constexpr std::string_view exe_magic = "MZ";
constexpr std::string_view msi_magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
const std::string invalid_format = "invalid updater binary format";

bool ends_with_nocase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = name[name.size() - suffix.size() + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != suffix[i]) return false;
    }
    return true;
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The first ".exe" or ".msi" entry of the archive.
std::expected<std::string, std::string> installer_in_zip(const std::string& archive_bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
    if (source == nullptr) return std::unexpected(std::string(zip_error_strerror(&error)));
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (name == nullptr || !(ends_with_nocase(name, ".exe") || ends_with_nocase(name, ".msi"))) continue;
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            return std::unexpected(std::string(zip_strerror(archive.get())));
        }
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) return std::unexpected(std::string(zip_strerror(archive.get())));
        std::string bytes(static_cast<std::size_t>(stat.size), '\0');
        if (zip_fread(file.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) {
            return std::unexpected(std::string(zip_file_strerror(file.get())));
        }
        return bytes;
    }
    return std::unexpected(invalid_format);
}

std::expected<InstallerKind, std::string> kind_of(std::string_view bytes) {
    if (bytes.starts_with(exe_magic)) return InstallerKind::nsis;
    if (bytes.starts_with(msi_magic)) return InstallerKind::msi;
    return std::unexpected(invalid_format);
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
}

}  // namespace

std::expected<Installer, std::string> installer_from_download(std::string download) {
    if (std::string_view(download).starts_with(zip_magic)) {
        auto inner = installer_in_zip(download);
        if (!inner) return std::unexpected(inner.error());
        download = std::move(*inner);
    }
    const auto kind = kind_of(download);
    if (!kind) return std::unexpected(kind.error());
    return Installer{*kind, std::move(download)};
}

InstallerStart passive_install_start(InstallerKind kind, const fs::path& installer_path,
                                     const std::vector<std::string>& app_args, const std::string& system_root) {
    if (kind == InstallerKind::nsis) {
        InstallerStart start{installer_path.string(), {"/P", "/R", "/UPDATE", "/ARGS"}};
        start.args.insert(start.args.end(), app_args.begin(), app_args.end());
        return start;
    }
    return {system_root + "\\System32\\msiexec.exe",
            {"/i", in_quotes(installer_path.string()), "LAUNCHAPPARGS=" + in_quotes(joined(app_args)), "AUTOLAUNCHAPP=True",
             "/passive", "/promptrestart"}};
}

std::expected<void, std::string> start_installer(const Installer& installer, const std::vector<std::string>& app_args) {
    const auto folder = pal::new_installer_folder();
    if (!folder) return std::unexpected(folder.error());
    const fs::path path = *folder / (installer.kind == InstallerKind::nsis ? "Velbrook-setup.exe" : "Velbrook-setup.msi");
    if (const auto saved = pal::write_new_file_no_replace(*folder / "download.partial", installer.bytes, path); !saved) {
        return std::unexpected("cannot save the installer: " + saved.error().message());
    }
    const char* system_root = std::getenv("SYSTEMROOT");
    const auto start = passive_install_start(installer.kind, path, app_args, system_root ? system_root : "C:\\Windows");
    return pal::start_installer(start.program, start.args);
}

}  // namespace shell::update
