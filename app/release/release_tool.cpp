// velbrook-release: signs a release's installer and prints the release
// manifest that offers it.
//
//   velbrook-release <secret key file> <installer> <version> <url>
//
// The secret key is a minisign secret key file; an encrypted one takes its
// password from $VELBROOK_RELEASE_KEY_PASSWORD. The signature's trusted
// comment names the version, which the updater requires of every installer
// it starts.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "update/release_signer.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: velbrook-release <secret key file> <installer> <version> <url>\n";
        return 2;
    }
    std::ifstream key_file(argv[1], std::ios::binary);
    if (!key_file) {
        std::cerr << "velbrook-release: cannot read the secret key file " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream key_text;
    key_text << key_file.rdbuf();
    const char* password = std::getenv("VELBROOK_RELEASE_KEY_PASSWORD");
    const auto key = shell::update::read_minisign_secret_key(key_text.str(), password != nullptr ? password : "");
    if (!key) {
        std::cerr << "velbrook-release: " << key.error() << "\n";
        return 1;
    }
    const shell::update::ReleaseToSign release{argv[2], argv[3], argv[4], static_cast<std::int64_t>(std::time(nullptr))};
    const auto manifest = shell::update::release_manifest(*key, release);
    if (!manifest) {
        std::cerr << "velbrook-release: " << manifest.error() << "\n";
        return 1;
    }
    std::cout << *manifest << "\n";
    return 0;
}
