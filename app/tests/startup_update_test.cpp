#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>

#include "text/base64.hpp"
#include "minisign_signer.hpp"
#include "temp_folder.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/release_comment.hpp"
#include "update/semver.hpp"
#include "update/update_record.hpp"

namespace shell::update {
namespace {

using shell::testing::MinisignSigner;
using shell::testing::TempFolder;
using shell::testing::read_all;
using shell::testing::write_file;

TEST(SemVer, ComparesNumbersThenPreReleaseThenBuild) {
    struct Case {
        const char* a;
        const char* b;
        int expected;  // sign of a <=> b
    };
    const Case cases[] = {
        {"0.2.51", "0.2.50", 1},
        {"0.2.50", "0.2.50", 0},
        {"0.3.0", "0.2.99", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.2.51-beta", "0.2.50", 1},
        {"0.2.50-beta", "0.2.50", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0+build.1", "1.0.0", 1},
        {"1.0.0+build.2", "1.0.0+build.10", -1},
        {"1.0.0+abc", "1.0.0+abd", -1},
    };
    for (const auto& c : cases) {
        const auto a = parse_semver(c.a), b = parse_semver(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        const auto order = compare_versions(*a, *b);
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.expected) << c.a << " vs " << c.b;
    }
}

TEST(SemVer, RefusesWhatIsNoSemanticVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                             "v1.2.3", "1.2.3-é", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_semver(text)) << text;
    }
    const auto full = parse_semver("1.2.3-rc.1+build.007");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pre_release, "rc.1");
    EXPECT_EQ(full->build, "build.007");
}

TEST(ReleaseManifest, PicksThisPlatformsEntryOrSaysWhy) {
    struct Case {
        const char* text;
        const char* url_or_error;
    };
    const Case cases[] = {
        {R"({"version":"0.2.51","platforms":{"windows-x86_64-nsis":{"url":"https://a/nsis","signature":"s1"},
            "windows-x86_64":{"url":"https://a/plain","signature":"s2"}}})",
         "https://a/nsis"},
        {R"({"version":"0.2.51","platforms":{"windows-x86_64":{"url":"https://a/plain","signature":"s2"}}})",
         "https://a/plain"},
        {R"({"name":"0.2.51","notes":"n","pub_date":"2026-12-01T10:00:00Z","url":"https://a/top","signature":"s"})",
         "https://a/top"},
        {R"({"version":"0.2.51","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
         "None of the fallback platforms [\"windows-x86_64-nsis\", \"windows-x86_64\"] were found in the response "
         "`platforms` object"},
        {R"({"version":"0.2.51","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"0.2.51","url":"u"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"0.2.51","pub_date":"yesterday","url":"u","signature":"s"})",
         "invalid value for `pub_date`: yesterday"},
        {R"({"version":"latest","url":"u","signature":"s"})", "invalid value for `version`: latest"},
        {R"({"url":"u","signature":"s"})", "missing field `version` at line 1 column 27"},
    };
    for (const auto& c : cases) {
        const auto release = read_release_manifest(c.text);
        EXPECT_EQ(release ? release->installer.url : release.error(), c.url_or_error) << c.text;
    }
}

// The signed content lies on disk, as a download does.
std::filesystem::path saved(const TempFolder& folder, const std::string& data) {
    return write_file(folder.path() / "download", data);
}

TEST(Minisign, AcceptsBothFormsFromTheTrustedKeyOnly) {
    const TempFolder folder("minisign");
    const MinisignSigner trusted, other("OTHERKEY"), same_id_other_key("KEYID123");
    const std::string data = "MZ installer bytes";
    EXPECT_EQ(verify_minisign(trusted.public_key(), trusted.sign(data, true, "version:1.2.3"), saved(folder, data)),
              "version:1.2.3");
    EXPECT_TRUE(verify_minisign(trusted.public_key(), trusted.sign(data, false), saved(folder, data)));

    struct Case {
        std::string signature;
        std::string data;
        const char* error;
    };
    const Case refused[] = {
        {other.sign(data), data, "the signature was made with a different key than the one trusted"},
        {same_id_other_key.sign(data), data, "the signature does not match the downloaded file"},
        {trusted.sign(data), data + "!", "the signature does not match the downloaded file"},
        {trusted.sign(data, false), "other", "the signature does not match the downloaded file"},
        {"not base64!", data, "invalid encoding in the signature"},
        {text::encode_base64("one line only\n"), data, "the signature is not a minisign signature"},
    };
    for (const auto& c : refused) {
        const auto verdict = verify_minisign(trusted.public_key(), c.signature, saved(folder, c.data));
        ASSERT_FALSE(verdict) << c.error;
        EXPECT_EQ(verdict.error(), c.error);
    }
    const auto missing = verify_minisign(trusted.public_key(), trusted.sign(data), folder.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot read the downloaded file: No such file or directory");
}

TEST(Minisign, RefusesAnAlteredTrustedComment) {
    const TempFolder folder("minisign-comment");
    const MinisignSigner signer;
    const std::string data = "payload";
    auto file = *text::decode_base64(signer.sign(data));
    file.replace(file.find("timestamp:"), 10, "timestamp;");
    const auto verdict = verify_minisign(signer.public_key(), text::encode_base64(file), saved(folder, data));
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error(), "the signature's trusted comment was altered");
}

// Only the trusted comment is signed, so it alone can say which version an
// installer is; the release tool writes the comment the check reads.
TEST(ReleaseComment, TheSignedVersionMustBeTheOfferedOne) {
    const SemVer offered = *parse_semver("0.2.51");
    EXPECT_EQ(release_trusted_comment(1765000000, "Velbrook-setup.exe", "0.2.51"),
              "timestamp:1765000000\tfile:Velbrook-setup.exe\tversion:0.2.51");
    struct Case {
        std::string comment;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {release_trusted_comment(1, "Velbrook-setup.exe", "0.2.51"), std::nullopt},
        {"version:0.2.51", std::nullopt},
        {release_trusted_comment(1, "Velbrook-setup.exe", "0.2.49"),
         "the installer's signature names version 0.2.49, not the offered 0.2.51"},
        {release_trusted_comment(1, "x", "0.2.51-beta"), "the installer's signature names version 0.2.51-beta, not the offered 0.2.51"},
        {release_trusted_comment(1, "x", "garbage"), "the installer's signature names version garbage, not the offered 0.2.51"},
        {"timestamp:1765000000\tfile:Velbrook-setup.exe", "the installer's signature names no version"},
        {"timestamp:1\tfile:version:0.2.51", "the installer's signature names no version"},
    };
    for (const auto& c : cases) {
        const auto checked = check_signed_version(c.comment, offered, "0.2.51");
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.error) << c.comment;
    }
}

TEST(UpdateRecord, WritesThePrettyRecordWithACleanDetail) {
    TempFolder folder("update-record");
    const auto path = folder.path() / "com.velbrook.app" / "startup-update-status.json";
    ASSERT_TRUE(write_update_record(path, UpdateState::current, "0.2.50", std::nullopt));
    const std::string current = read_all(path);
    const auto seconds = current.substr(current.find("Seconds\": ") + 10);
    EXPECT_EQ(current, "{\n  \"state\": \"current\",\n  \"currentVersion\": \"0.2.50\",\n  \"recordedAtUnixSeconds\": " +
                           seconds.substr(0, seconds.find(',')) + ",\n  \"technicalDetail\": null\n}");
    EXPECT_GT(std::stoll(seconds), 1'700'000'000);

    std::string long_detail(5000, 'x');
    long_detail[10] = '\n';
    long_detail[20] = '\t';
    long_detail.replace(30, 2, "\xC2\x85");  // U+0085, a C1 control character
    ASSERT_TRUE(write_update_record(path, UpdateState::failed, "0.2.50", long_detail));
    const auto record = json::from_text<UpdateRecord>(read_all(path));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, UpdateState::failed);
    const std::string detail = *record->technical_detail;
    EXPECT_EQ(detail.size(), max_detail_chars);
    EXPECT_EQ(detail.find_first_not_of('x'), 10u);
    EXPECT_EQ(detail[10], ' ');
    EXPECT_EQ(detail[20], ' ');
    EXPECT_EQ(detail[30], ' ');
}

TEST(UpdateRecord, TellsOfFailureUnlessMissingOrReadableAndNotFailed) {
    TempFolder folder("update-verdict");
    const auto path = folder.path() / "startup-update-status.json";
    EXPECT_FALSE(record_tells_of_failure(path));
    struct Case {
        const char* content;
        bool failed;
    };
    const Case cases[] = {
        {R"({"state":"current","currentVersion":"0.2.50","recordedAtUnixSeconds":1})", false},
        {R"({"state":"installed","currentVersion":"0.2.49","recordedAtUnixSeconds":1,"technicalDetail":null})", false},
        {R"({"state":"current","currentVersion":"0.2.50","recordedAtUnixSeconds":1,"extra":true})", false},
        {R"({"state":"failed","currentVersion":"0.2.50","recordedAtUnixSeconds":1,"technicalDetail":"x"})", true},
        {R"({"state":"current","currentVersion":"0.2.50"})", true},
        {R"({"state":"Current","currentVersion":"0.2.50","recordedAtUnixSeconds":1})", true},
        {R"({"state":"current","state":"current","currentVersion":"0.2.50","recordedAtUnixSeconds":1})", true},
        {"", true},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.content;
        EXPECT_EQ(record_tells_of_failure(path), c.failed) << c.content;
    }
}

// A refused update is no failed check: the record tells the refusal instead,
// and only a readable `refused` record does.
TEST(UpdateRecord, TellsOfARefusalOnlyInARefusedRecord) {
    TempFolder folder("update-refusal");
    const auto path = folder.path() / "startup-update-status.json";
    EXPECT_EQ(recorded_refusal(path), std::nullopt);
    ASSERT_TRUE(write_update_record(path, UpdateState::refused, "0.2.50", "Velbrook 0.2.51 cannot be installed in D:\\V: why"));
    EXPECT_FALSE(record_tells_of_failure(path));
    EXPECT_EQ(recorded_refusal(path), "Velbrook 0.2.51 cannot be installed in D:\\V: why");
    struct Case {
        const char* content;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {R"({"state":"failed","currentVersion":"0.2.50","recordedAtUnixSeconds":1,"technicalDetail":"x"})", std::nullopt},
        {R"({"state":"current","currentVersion":"0.2.50","recordedAtUnixSeconds":1,"technicalDetail":"x"})", std::nullopt},
        {R"({"state":"refused","currentVersion":"0.2.50"})", std::nullopt},
        {R"({"state":"refused","currentVersion":"0.2.50","recordedAtUnixSeconds":1})", std::nullopt},
        {R"({"state":"refused","currentVersion":"0.2.50","recordedAtUnixSeconds":1,"technicalDetail":"y"})", "y"},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.content;
        EXPECT_EQ(recorded_refusal(path), c.refusal) << c.content;
    }
}

std::string zip_holding(const std::string& name, const std::string& content) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_source_keep(buffer);
    zip_file_add(archive, "readme.txt", zip_source_buffer(archive, "hi", 2, 0), 0);
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), 0);
    zip_close(archive);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const auto size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

std::expected<void, std::string> passes(const pal::HeldFile&) { return {}; }

TEST(Installer, RecognisedByContentAndNamedByKind) {
    const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package";
    struct Case {
        std::string download;
        std::optional<InstallerKind> kind;
        std::string bytes;
    };
    const Case cases[] = {
        {"MZ\x90\x00setup", InstallerKind::nsis, "MZ\x90\x00setup"},
        {msi, InstallerKind::msi, msi},
        {zip_holding("Velbrook_0.2.51_x64-setup.EXE", "MZinside"), InstallerKind::nsis, "MZinside"},
        {zip_holding("Velbrook.msi", msi), InstallerKind::msi, msi},
        {zip_holding("notes.txt", "MZ"), std::nullopt, {}},
        {"#!/bin/sh\n", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const TempFolder folder("installer");
        const auto installer = checked_installer(saved(folder, c.download), passes);
        ASSERT_EQ(installer.has_value(), c.kind.has_value()) << c.download.size();
        if (installer) {
            EXPECT_EQ(installer->kind, *c.kind);
            EXPECT_EQ(installer->path.filename(), *c.kind == InstallerKind::nsis ? "Velbrook-setup.exe" : "Velbrook-setup.msi");
            EXPECT_EQ(installer->path.parent_path(), folder.path());
            EXPECT_EQ(read_all(installer->path), c.bytes);
        } else {
            EXPECT_EQ(installer.error(), "invalid updater binary format");
        }
    }
}

// The check reads the download through its hold, a ZIP archive's too; its
// refusal is the outcome, and nothing is extracted from a refused archive.
TEST(Installer, TheCheckReadsTheHeldDownloadAndItsRefusalStopsAll) {
    for (const std::string& download : {std::string("MZ\x90\x00setup"), zip_holding("setup.exe", "MZinside")}) {
        const TempFolder folder("installer-check");
        std::string seen;
        const auto refused = checked_installer(saved(folder, download), [&](const pal::HeldFile& held) {
            EXPECT_TRUE(held.read([&](std::string_view piece) {
                seen.append(piece);
                return true;
            }));
            return std::expected<void, std::string>(std::unexpected(std::string("the signature does not match")));
        });
        EXPECT_EQ(seen, download);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "the signature does not match");
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "extracted"));

        const TempFolder again("installer-check-passed");
        const auto accepted = checked_installer(saved(again, download), passes);
        EXPECT_TRUE(accepted) << (accepted ? "" : accepted.error());
    }
}

TEST(Installer, PassiveSwitchesForEachKind) {
    const std::vector<std::string> app_args{"--minimized"};
    const auto nsis = passive_install_start(InstallerKind::nsis, "/tmp/u/Velbrook-setup.exe", app_args,
                                            "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(nsis.program, "/tmp/u/Velbrook-setup.exe");
    EXPECT_EQ(nsis.args, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "--minimized"}));
    const auto msi = passive_install_start(InstallerKind::msi, "/tmp/u/Velbrook-setup.msi", app_args,
                                           "D:\\Win\\System32\\msiexec.exe");
    EXPECT_EQ(msi.program, "D:\\Win\\System32\\msiexec.exe");
    EXPECT_EQ(msi.args, (std::vector<std::string>{"/i", "\"/tmp/u/Velbrook-setup.msi\"", "LAUNCHAPPARGS=\"--minimized\"",
                                                  "AUTOLAUNCHAPP=True", "/passive", "/promptrestart"}));
}

}  // namespace
}  // namespace shell::update
