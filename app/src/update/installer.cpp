#include "update/installer.hpp"

#include <zip.h>

#include <array>
#include <fstream>
#include <memory>
#include <string_view>

#include "pal/installer_start.hpp"
#include "pal/new_file.hpp"
#include "pal/process.hpp"
#include "update/signature_primitives.hpp"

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

std::string limit_text() { return "the installer is larger than " + std::to_string(installer_limit) + " bytes"; }

// The first bytes of the file (fewer when it is shorter), which name it
// before it is held.
std::string head_of(const fs::path& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

// Copies the archive entry into `target`, created exclusively, up to the
// installer limit whatever size the archive claims; gives the BLAKE2b-512 of
// what was written.
std::expected<std::string, std::string> extract(zip_file_t* entry, const fs::path& target) {
    auto writer = pal::NewFileWriter::create(fs::path(target).concat(".partial"));
    if (!writer) return std::unexpected("cannot save the installer: " + writer.error().message());
    std::array<char, 1 << 16> buffer;
    std::uint64_t total = 0;
    Blake2b512 digest;
    while (true) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(std::string(zip_file_strerror(entry)));
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > installer_limit) return std::unexpected(limit_text());
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        if (auto written = writer->append(piece); !written) {
            return std::unexpected("cannot save the installer: " + written.error().message());
        }
        digest.update(piece);
    }
    if (auto published = writer->publish(target); !published) {
        return std::unexpected("cannot save the installer: " + published.error().message());
    }
    return digest.finish();
}

// The first ".exe" or ".msi" entry of the archive, extracted to `target`;
// gives the BLAKE2b-512 of what was extracted.
std::expected<std::string, std::string> installer_in_zip(const fs::path& archive_path, const fs::path& target) {
    int code = 0;
    // libzip takes its file names in UTF-8 on every system.
    const std::u8string name = archive_path.u8string();
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(reinterpret_cast<const char*>(name.c_str()), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (name == nullptr || !(ends_with_nocase(name, ".exe") || ends_with_nocase(name, ".msi"))) continue;
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) return std::unexpected(std::string(zip_strerror(archive.get())));
        return extract(file.get(), target);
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

std::string saving_failure(const std::error_code& error) { return "cannot save the installer: " + error.message(); }

// The first bytes of the held file (fewer when it is shorter), read through
// the hold.
std::expected<std::string, std::string> held_head(const pal::HeldFile& file, std::size_t count) {
    std::string head;
    const auto read = file.read([&](std::string_view piece) {
        head.append(piece.substr(0, count - head.size()));
        return head.size() < count;
    });
    if (!read) return std::unexpected(saving_failure(read.error()));
    return head;
}

std::expected<std::string, std::string> digest_of(const pal::HeldFile& file) {
    Blake2b512 digest;
    const auto read = file.read([&](std::string_view piece) {
        digest.update(piece);
        return true;
    });
    if (!read) return std::unexpected(saving_failure(read.error()));
    return digest.finish();
}

// `source` under its kind's name in `folder`, then held; its kind is read
// again through the hold, as the name was given before it.
std::expected<Installer, std::string> named_and_held(const fs::path& source, const fs::path& folder) {
    const auto named_kind = kind_of(head_of(source, msi_magic.size()));
    if (!named_kind) return std::unexpected(named_kind.error());
    const fs::path path = folder / (*named_kind == InstallerKind::nsis ? "Velbrook-setup.exe" : "Velbrook-setup.msi");
    if (auto named = pal::rename_no_replace(source, path); !named) return std::unexpected(saving_failure(named.error()));
    auto held = pal::HeldFile::hold(path);
    if (!held) return std::unexpected(saving_failure(held.error()));
    const auto head = held_head(*held, msi_magic.size());
    if (!head) return std::unexpected(head.error());
    const auto kind = kind_of(*head);
    if (!kind || *kind != *named_kind) return std::unexpected(invalid_format);
    return Installer{*kind, path, std::move(*held)};
}

}  // namespace

std::expected<Installer, std::string> checked_installer(const fs::path& download, const DownloadCheck& check) {
    const fs::path folder = download.parent_path();
    if (head_of(download, zip_magic.size()) != zip_magic) {
        auto installer = named_and_held(download, folder);
        if (!installer) return std::unexpected(installer.error());
        if (auto checked = check(installer->held); !checked) return std::unexpected(checked.error());
        return installer;
    }
    // The archive stays held while its installer is taken out, so what is
    // extracted is what was checked.
    const auto archive = pal::HeldFile::hold(download);
    if (!archive) return std::unexpected(saving_failure(archive.error()));
    if (auto checked = check(*archive); !checked) return std::unexpected(checked.error());
    const fs::path extracted = folder / "extracted";
    const auto written = installer_in_zip(download, extracted);
    if (!written) return std::unexpected(written.error());
    auto installer = named_and_held(extracted, folder);
    if (!installer) return std::unexpected(installer.error());
    const auto held = digest_of(installer->held);
    if (!held) return std::unexpected(held.error());
    if (*held != *written) return std::unexpected(std::string("the installer changed after it was checked"));
    return installer;
}

InstallerStart passive_install_start(InstallerKind kind, const fs::path& installer_path,
                                     const std::vector<std::string>& app_args, const std::string& msiexec) {
    if (kind == InstallerKind::nsis) {
        InstallerStart start{installer_path.string(), {"/P", "/R", "/UPDATE", "/ARGS"}};
        start.args.insert(start.args.end(), app_args.begin(), app_args.end());
        return start;
    }
    return {msiexec,
            {"/i", in_quotes(installer_path.string()), "LAUNCHAPPARGS=" + in_quotes(joined(app_args)), "AUTOLAUNCHAPP=True",
             "/passive", "/promptrestart"}};
}

std::expected<void, std::string> start_installer(const Installer& installer, const std::vector<std::string>& app_args) {
    const auto start = passive_install_start(installer.kind, installer.path, app_args, pal::system_tool("msiexec"));
    return pal::start_installer(start.program, start.args);
}

}  // namespace shell::update
