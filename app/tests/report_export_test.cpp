#include "reports/report_export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "environment.hpp"
#include "pal/downloads_dir.hpp"
#include "temp_folder.hpp"
#include "text/base64.hpp"

namespace fs = std::filesystem;
using shell::testing::read_all;

namespace {

const std::string pdf = "%PDF-1.7\n1 0 obj\n%%EOF";
const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR";

using text::encode_base64;

TEST(ReportFilename, Pattern) {
    struct Case {
        std::string name;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"VBK_Protection_2025-03.pdf", "pdf"},
        {"VBK_Protection_0000-12.png", "png"},
        {"VBK_Protection_2025-03.PDF", "PDF"},
        {"VBK_Protection_2025-03.", ""},
        {"VBK_Protection_2025-03.tar.gz", "tar.gz"},
        {"VBK_Protection_2025-13.pdf", std::nullopt},
        {"VBK_Protection_2025-00.png", std::nullopt},
        {"VBK_Protection_2025-3.pdf", std::nullopt},
        {"VBK_Protection_2025_03.pdf", std::nullopt},
        {"VBK_Protection_202a-03.pdf", std::nullopt},
        {"VBK_Protection_2025-03pdf", std::nullopt},
        {"VBK_Protection_12025-03.pdf", std::nullopt},
        {"vbk_protection_2025-03.pdf", std::nullopt},
        {"VBK_Protection_", std::nullopt},
        {"VBK_Protection", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = shell::report_filename_extension(c.name);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.extension) << c.name;
    }
}

TEST(ReportContent, Sniffing) {
    struct Case {
        std::string mime;
        std::string bytes;
        bool matches;
    };
    const Case cases[] = {
        {"application/pdf", pdf, true},
        {"application/pdf", pdf + "\r\n", true},
        {"application/pdf", pdf + "\n", true},
        {"application/pdf", pdf + "\n\n", false},
        {"application/pdf", pdf + "\r", false},
        {"application/pdf", pdf + " ", false},
        {"application/pdf", "%PDF-%%EOF", true},
        {"application/pdf", "%PDF-", false},
        {"application/pdf", "%PDF%%EOF", false},
        {"image/png", png, true},
        {"image/png", png.substr(0, 8), true},
        {"image/png", png.substr(0, 7), false},
        {"image/png", pdf, false},
        {"image/jpeg", png, false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::report_content_matches(c.mime, c.bytes), c.matches) << c.mime << " " << c.bytes;
}

// Linux: a Downloads folder of the test's own. Windows: the user's real
// Downloads folder, its `Velbrook` folder removed before and after each test
// (CTest runs these tests one at a time there).
class ReportSaving : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        downloads_ = pal::downloads_dir().value_or(downloads_);
#else
        shell::testing::set_environment("VELBROOK_DOWNLOADS_DIR", downloads_.string());
#endif
        fs::create_directories(downloads_);
        fs::remove_all(folder());
    }
    void TearDown() override { fs::remove_all(folder()); }

    fs::path folder() const { return downloads_ / "Velbrook"; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    shell::testing::TempFolder temp_{"report"};
    fs::path downloads_ = temp_.path() / "Downloads";
};

TEST_F(ReportSaving, RefusalsInOrder) {
    struct Case {
        std::string filename;
        std::string mime;
        std::string base64;
        std::string error;
    };
    const std::string good = encode_base64(pdf);
    const Case cases[] = {
        {"VBK_Protection_2025-13.pdf", "image/jpeg", "", "invalid report filename"},
        {"VBK_Protection_2025-03.pdf", "image/jpeg", "", "unsupported report file type"},
        {"VBK_Protection_2025-03.PDF", "application/pdf", "", "report filename does not match file type"},
        {"VBK_Protection_2025-03.png", "application/pdf", "", "report filename does not match file type"},
        {"VBK_Protection_2025-03.pdf", "application/PDF", good, "unsupported report file type"},
        {"VBK_Protection_2025-03.pdf", "application/pdf", "", "report file size is invalid"},
        {"VBK_Protection_2025-03.pdf", "application/pdf", good.substr(0, 4) + "\n" + good.substr(4),
         "report data is not valid base64"},
        {"VBK_Protection_2025-03.pdf", "application/pdf", "JVBERi0", "report data is not valid base64"},
        {"VBK_Protection_2025-03.pdf", "application/pdf", "JVBERi1=", "report data is not valid base64"},   // bits left over
        {"VBK_Protection_2025-03.pdf", "application/pdf", "JVBERi==", "report data is not valid base64"},   // padding too long
        {"VBK_Protection_2025-03.pdf", "application/pdf", "JVBE-i0x", "report data is not valid base64"},   // URL alphabet
        {"VBK_Protection_2025-03.pdf", "application/pdf", good + "=", "report data is not valid base64"},
        {"VBK_Protection_2025-03.pdf", "application/pdf", " " + good, "report data is not valid base64"},
        {"VBK_Protection_2025-03.pdf", "application/pdf", encode_base64(png), "report data does not match file type"},
        {"VBK_Protection_2025-03.png", "image/png", encode_base64(pdf), "report data does not match file type"},
    };
    for (const auto& c : cases) {
        auto saved = shell::save_report_export(c.filename, c.mime, c.base64);
        ASSERT_FALSE(saved) << c.filename << " " << c.mime << " " << c.base64;
        EXPECT_EQ(saved.error(), c.error) << c.filename << " " << c.mime << " " << c.base64;
    }
    EXPECT_FALSE(fs::exists(folder())) << "nothing is written before the checks pass";
}

TEST_F(ReportSaving, SizeLimits) {
    const std::string largest(27'962'028, 'A');  // decodes to 20,971,521 bytes, one too many
    auto saved = shell::save_report_export("VBK_Protection_2025-03.png", "image/png", largest);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "report data does not match file type");
    saved = shell::save_report_export("VBK_Protection_2025-03.png", "image/png", largest + "AAAA");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "report file size is invalid");
}

TEST_F(ReportSaving, NamesAreNumberedAndNothingIsReplaced) {
    for (const auto* expected : {"VBK_Protection_2025-03.pdf", "VBK_Protection_2025-03 (1).pdf", "VBK_Protection_2025-03 (2).pdf"}) {
        auto saved = shell::save_report_export("VBK_Protection_2025-03.pdf", "application/pdf", encode_base64(pdf + "\n"));
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, expected);
        EXPECT_EQ(read_all(folder() / expected), pdf + "\n");
    }
    auto png_saved = shell::save_report_export("VBK_Protection_2025-03.png", "image/png", encode_base64(png));
    ASSERT_TRUE(png_saved);
    EXPECT_EQ(*png_saved, "VBK_Protection_2025-03.png");
    EXPECT_EQ(names(), (std::vector<std::string>{"VBK_Protection_2025-03 (1).pdf", "VBK_Protection_2025-03 (2).pdf",
                                                 "VBK_Protection_2025-03.pdf", "VBK_Protection_2025-03.png"}))
        << "no temporary file is left behind";
}

TEST_F(ReportSaving, AGapIsFilledFirst) {
    fs::create_directories(folder());
    for (const char* taken : {"VBK_Protection_2025-03.pdf", "VBK_Protection_2025-03 (1).pdf", "VBK_Protection_2025-03 (3).pdf"}) {
        std::ofstream(folder() / taken) << "old";
    }
    auto saved = shell::save_report_export("VBK_Protection_2025-03.pdf", "application/pdf", encode_base64(pdf));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, "VBK_Protection_2025-03 (2).pdf");
    EXPECT_EQ(read_all(folder() / "VBK_Protection_2025-03.pdf"), "old");
}

TEST_F(ReportSaving, AllNumbersTaken) {
    fs::create_directories(folder());
    std::ofstream(folder() / "VBK_Protection_2025-03.pdf") << "old";
    for (int n = 1; n <= 999; ++n) std::ofstream(folder() / ("VBK_Protection_2025-03 (" + std::to_string(n) + ").pdf")) << "old";
    auto saved = shell::save_report_export("VBK_Protection_2025-03.pdf", "application/pdf", encode_base64(pdf));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "too many report exports already exist");
    EXPECT_EQ(names().size(), 1000u);
}

TEST_F(ReportSaving, ReportFolderThatCannotBeMade) {
    std::ofstream(downloads_ / "Velbrook") << "a file";
    auto saved = shell::save_report_export("VBK_Protection_2025-03.pdf", "application/pdf", encode_base64(pdf));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), std::make_error_code(std::errc::not_a_directory).message());
}

#ifndef _WIN32
TEST_F(ReportSaving, NoDownloadsFolder) {
    using shell::testing::set_environment;
    using shell::testing::unset_environment;
    unset_environment("VELBROOK_DOWNLOADS_DIR");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unset_environment("HOME");
    auto saved = shell::save_report_export("VBK_Protection_2025-13.pdf", "x", "");
    if (!home.empty()) set_environment("HOME", home);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "unknown path");
}

#endif

}  // namespace
