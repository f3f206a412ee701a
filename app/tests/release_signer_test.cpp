// The release tool's signer, built on the Linux build machine only.

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>

#include "minisign_signer.hpp"
#include "temp_folder.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/release_comment.hpp"
#include "update/release_signer.hpp"

namespace shell::update {
namespace {

using shell::testing::MinisignSigner;
using shell::testing::TempFolder;
using shell::testing::write_file;

// The text of a minisign secret key file holding the signer's key:
// unencrypted when the password is empty, else encrypted with scrypt at its
// smallest limits. minisign writes the checksum only into encrypted keys; an
// unencrypted one carries zeros there unless `checksum_always` asks for it.
std::string secret_key_file(const MinisignSigner& signer, std::string_view password = {}, bool checksum_always = false,
                            std::string secret = {}) {
    if (secret.empty()) secret = signer.secret_key();
    std::string checksum(crypto_generichash_BYTES, '\0');
    const std::string covered = "Ed" + signer.key_id() + signer.secret_key();
    if (!password.empty() || checksum_always) {
        crypto_generichash(reinterpret_cast<unsigned char*>(checksum.data()), checksum.size(),
                           reinterpret_cast<const unsigned char*>(covered.data()), covered.size(), nullptr, 0);
    }
    std::string protected_part = signer.key_id() + secret + checksum;
    std::string salt(crypto_pwhash_scryptsalsa208sha256_SALTBYTES, '\0');
    randombytes_buf(salt.data(), salt.size());
    const std::uint64_t ops = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN;
    const std::uint64_t mem = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN;
    if (!password.empty()) {
        std::string stream(protected_part.size(), '\0');
        if (crypto_pwhash_scryptsalsa208sha256(reinterpret_cast<unsigned char*>(stream.data()), stream.size(),
                                               password.data(), password.size(),
                                               reinterpret_cast<const unsigned char*>(salt.data()), ops, mem) != 0) {
            throw std::runtime_error("scrypt cannot run");
        }
        for (std::size_t i = 0; i < stream.size(); ++i) protected_part[i] ^= stream[i];
    }
    auto le = [](std::uint64_t v) {
        std::string bytes(8, '\0');
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return bytes;
    };
    const std::string kdf = password.empty() ? std::string(2, '\0') : std::string("Sc");
    return "untrusted comment: minisign encrypted secret key\n" +
           text::encode_base64("Ed" + kdf + "B2" + salt + le(ops) + le(mem) + protected_part) + "\n";
}

// What the release tool writes is what the updater takes: its manifest
// offers the version, and its signature verifies and names that version;
// whether the key file is encrypted or not, and whether an unencrypted one
// carries a checksum or minisign's zeros.
TEST(ReleaseSigner, ManifestTheUpdaterAccepts) {
    const TempFolder folder("release-signer");
    const MinisignSigner signer;
    const auto installer = write_file(folder.path() / "download", "MZ release build");
    struct KeyFile {
        const char* name;
        std::string password;
        bool checksum_always;
    };
    for (const KeyFile& file : {KeyFile{"unencrypted, as minisign writes it", "", false},
                                KeyFile{"unencrypted with a checksum", "", true},
                                KeyFile{"encrypted", "correct horse", false}}) {
        SCOPED_TRACE(file.name);
        const auto key = read_minisign_secret_key(secret_key_file(signer, file.password, file.checksum_always), file.password);
        ASSERT_TRUE(key) << key.error();
        const auto manifest = release_manifest(*key, {installer, "0.2.51", "https://example.test/Velbrook-setup.exe", 1765000000});
        ASSERT_TRUE(manifest) << manifest.error();
        const auto release = read_release_manifest(*manifest);
        ASSERT_TRUE(release) << release.error();
        EXPECT_EQ(release->version_text, "0.2.51");
        EXPECT_EQ(release->installer.url, "https://example.test/Velbrook-setup.exe");
        const auto comment = verify_minisign(signer.public_key(), release->installer.signature, installer);
        ASSERT_TRUE(comment) << comment.error();
        EXPECT_EQ(*comment, "timestamp:1765000000\tfile:download\tversion:0.2.51");
        EXPECT_TRUE(check_signed_version(*comment, release->version, release->version_text));
    }
    const auto key = read_minisign_secret_key(secret_key_file(signer), "");
    const auto bad_version = release_manifest(*key, {installer, "9.9", "https://example.test/x.exe", 1});
    ASSERT_FALSE(bad_version);
    EXPECT_EQ(bad_version.error(), "not a semantic version: 9.9");
}

// A key that cannot be what it claims is refused with what is wrong: a wrong
// password, a damaged key with or without a checksum, not a key at all.
TEST(ReleaseSigner, RefusesKeysItCannotTrust) {
    const MinisignSigner signer;
    std::string damaged_public_half = signer.secret_key();
    damaged_public_half.back() ^= 1;
    std::string damaged_seed = signer.secret_key();
    damaged_seed.front() ^= 1;
    struct Case {
        const char* name;
        std::string file;
        std::string password;
        std::string error;
    };
    const Case cases[] = {
        {"wrong password", secret_key_file(signer, "correct horse"), "wrong",
         "the secret key's password is wrong or the key is damaged"},
        {"unencrypted, public half damaged", secret_key_file(signer, "", false, damaged_public_half), "",
         "the secret key is damaged"},
        {"unencrypted, seed damaged", secret_key_file(signer, "", false, damaged_seed), "", "the secret key is damaged"},
        {"unencrypted with a checksum, seed damaged", secret_key_file(signer, "", true, damaged_seed), "",
         "the secret key is damaged"},
        {"not a key", "untrusted comment: x\nAAAA\n", "", "the secret key is not a minisign Ed25519 secret key"},
    };
    for (const Case& c : cases) {
        const auto key = read_minisign_secret_key(c.file, c.password);
        ASSERT_FALSE(key) << c.name;
        EXPECT_EQ(key.error(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace shell::update
