#include "pal/new_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_link.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

using test::read_all;
using NewFile = test::ScratchDirTest;

TEST_F(NewFile, WritesAndRenames) {
    ASSERT_TRUE(pal::write_new_file_no_replace(dir_ / "t.tmp", "bytes", dir_ / "report.pdf"));
    EXPECT_EQ(read_all(dir_ / "report.pdf"), "bytes");
    EXPECT_FALSE(fs::exists(dir_ / "t.tmp"));
}

TEST_F(NewFile, NeverReplacesAnExistingTarget) {
    std::ofstream(dir_ / "report.pdf") << "earlier";
    auto r = pal::write_new_file_no_replace(dir_ / "t.tmp", "bytes", dir_ / "report.pdf");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::errc::file_exists);
    EXPECT_EQ(read_all(dir_ / "report.pdf"), "earlier");
}

TEST_F(NewFile, ExistingTemporaryIsNotReused) {
    std::ofstream(dir_ / "t.tmp") << "someone else's";
    auto r = pal::write_new_file_no_replace(dir_ / "t.tmp", "bytes", dir_ / "report.pdf");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::errc::file_exists);
    EXPECT_EQ(read_all(dir_ / "t.tmp"), "someone else's");
    EXPECT_FALSE(fs::exists(dir_ / "report.pdf"));
}

TEST_F(NewFile, WriterTakesPiecesAndPublishesOnce) {
    auto writer = pal::NewFileWriter::create(dir_ / "d.partial");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->append("first "));
    ASSERT_TRUE(writer->append("second"));
    EXPECT_FALSE(fs::exists(dir_ / "download"));
    ASSERT_TRUE(writer->publish(dir_ / "download"));
    EXPECT_EQ(read_all(dir_ / "download"), "first second");
    EXPECT_FALSE(fs::exists(dir_ / "d.partial"));
}

TEST_F(NewFile, WriterRefusesALinkAtTheTemporaryName) {
    if (!test::create_file_link(dir_ / "elsewhere", dir_ / "linked.partial")) GTEST_SKIP() << "no symbolic links here";
    auto through_link = pal::NewFileWriter::create(dir_ / "linked.partial");
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error(), std::errc::file_exists);
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

}  // namespace
