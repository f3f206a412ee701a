#include "pages/embedded_files.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frontend_embedder.hpp"

namespace {

// A small table whose entries are real Brotli streams of their own paths.
struct Table {
    explicit Table(std::vector<std::string> paths) : paths_(std::move(paths)) {
        for (const auto& path : paths_) blobs_.push_back(*embed::brotli_compress("content of " + path));
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            files_.push_back({paths_[i], reinterpret_cast<const unsigned char*>(blobs_[i].data()), blobs_[i].size(),
                              ("content of " + paths_[i]).size()});
        }
    }
    shell::EmbeddedTable table() const { return files_; }

private:
    std::vector<std::string> paths_;
    std::vector<std::string> blobs_;
    std::vector<shell::EmbeddedFile> files_;
};

TEST(EmbeddedFiles, LookupOrderEndsAtTheClientDrawnPage) {
    const Table built({"/index.csr.html", "/login/index.html", "/main-ABC.js", "/about.html", "/docs/index.html",
                       "/assets/logo.png"});
    struct Case {
        const char* request;
        const char* served;
    };
    const Case cases[] = {
        {"/index.csr.html", "/index.csr.html"},
        {"/index.html", "/index.csr.html"},   // the app's page, as window `main` names it
        {"/index.html?v=0.2.50", "/index.csr.html"},
        {"/login?v=0.2.50", "/login/index.html"},  // a page drawn at build time
        {"/main-ABC.js", "/main-ABC.js"},
        {"/main-ABC.js#frag", "/main-ABC.js"},
        {"/about", "/about.html"},            // ".html" appended
        {"/docs", "/docs/index.html"},        // the folder's index
        {"/docs/", "/docs/index.html"},
        {"/app/rules", "/index.csr.html"},    // a client-side route
        {"/app/rules?tab=2", "/index.csr.html"},
        {"/", "/index.csr.html"},
        {"", "/index.csr.html"},
        {"/assets/logo.png", "/assets/logo.png"},
        {"/assets/LOGO.png", "/index.csr.html"},  // exact, case-sensitive
    };
    for (const auto& c : cases) {
        const shell::EmbeddedFile* file = shell::find_embedded_file(built.table(), c.request);
        ASSERT_NE(file, nullptr) << c.request;
        EXPECT_EQ(file->path, c.served) << c.request;
    }
}

TEST(EmbeddedFiles, NothingWithoutTheClientDrawnPage) {
    const Table built({"/main.js", "/index.html"});
    EXPECT_EQ(shell::find_embedded_file(built.table(), "/app/rules"), nullptr);
}

TEST(EmbeddedFiles, BrotliRoundTripGivesTheSameBytes) {
    std::mt19937 random(7);
    std::string binary(70'000, '\0');
    for (char& c : binary) c = static_cast<char>(random());
    const std::string inputs[] = {"", "<!doctype html><title>Velbrook</title>", std::string(300'000, 'a'), binary};
    for (const std::string& input : inputs) {
        const auto compressed = embed::brotli_compress(input);
        ASSERT_TRUE(compressed);
        const shell::EmbeddedFile file{"/x", reinterpret_cast<const unsigned char*>(compressed->data()),
                                       compressed->size(), input.size()};
        const auto back = shell::decompress(file);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, input);
    }
    EXPECT_LT(embed::brotli_compress(std::string(300'000, 'a'))->size(), 100u);
}

TEST(EmbeddedFiles, DamagedOrMisrecordedEntriesAreErrors) {
    const std::string text = "some page text that compresses";
    std::string compressed = *embed::brotli_compress(text);
    const auto as_file = [&](const std::string& bytes, std::size_t size) {
        return shell::EmbeddedFile{"/page.html", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), size};
    };
    EXPECT_FALSE(shell::decompress(as_file(compressed, text.size() + 1)));  // recorded size too large
    EXPECT_FALSE(shell::decompress(as_file(compressed, text.size() - 1)));  // too small
    EXPECT_FALSE(shell::decompress(as_file(compressed.substr(0, compressed.size() / 2), text.size())));
    EXPECT_EQ(shell::decompress(as_file("garbage!", 8)).error(), "embedded file /page.html does not decompress");
}

TEST(EmbeddedFiles, ContentTypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/main-OBLRRKNJ.js", "text/javascript; charset=utf-8"},
        {"/styles-X.css", "text/css; charset=utf-8"},
        {"/assets/logo-icon.png", "image/png"},
        {"/assets/icon.svg", "image/svg+xml"},
        {"/favicon.ico", "image/x-icon"},
        {"/media/inter-latin.woff2", "font/woff2"},
        {"/3rdpartylicenses.txt", "text/plain; charset=utf-8"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

}  // namespace
