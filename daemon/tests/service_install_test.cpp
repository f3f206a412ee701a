#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pal/service_manager.hpp"
#include "service/install.hpp"
#include "service/service_runtime.hpp"
#include "service/stop_channel.hpp"

namespace vb {
namespace {

TEST(ServiceInstall, QuotesLikeTheWindowsCommandLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(C:\ProgramData\Velbrook\bin\velbrook-daemon.exe)", R"(C:\ProgramData\Velbrook\bin\velbrook-daemon.exe)"},
        {"--service", "--service"},
        {R"(C:\Program Files\V\d.exe)", R"("C:\Program Files\V\d.exe")"},
        {R"(C:\with "quote"\d)", R"("C:\with \"quote\"\d")"},
        {R"(C:\blank dir\)", R"("C:\blank dir\\")"},
        {"a\\\\\"b c", R"("a\\\\\"b c")"},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& [arg, quoted] : cases) {
        EXPECT_EQ(quote_windows_argument(arg), quoted) << arg;
        EXPECT_EQ(pal::scm::split_command_line(quoted), std::vector<std::string>{arg}) << quoted;
    }
}

TEST(ServiceInstall, InteractiveStartEntryGoesBeforeTheAuditPart) {
    EXPECT_EQ(descriptor_with_interactive_start("D:(A;;CC;;;SY)S:(AU;FA;CC;;;WD)"),
              "D:(A;;CC;;;SY)(A;;LCRP;;;IU)S:(AU;FA;CC;;;WD)");
    EXPECT_EQ(descriptor_with_interactive_start("D:(A;;CC;;;SY)"), "D:(A;;CC;;;SY)(A;;LCRP;;;IU)");
    EXPECT_EQ(descriptor_with_interactive_start("D:(A;;LCRP;;;IU)S:(AU;;;;;WD)"), std::nullopt);
}

TEST(ServiceInstall, StagedProgramNamesItsDataFolder) {
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "Velbrook";
    const std::vector<std::pair<std::filesystem::path, std::optional<std::filesystem::path>>> cases = {
        {data / "bin" / "velbrook-daemon.exe", data},
        {data / "velbrook-daemon.exe", std::nullopt},              // not in a bin folder
        {std::filesystem::path("bin") / "velbrook-daemon.exe", std::nullopt},  // relative
    };
    for (const auto& [program, folder] : cases) EXPECT_EQ(staged_data_dir(program), folder) << program;
}

TEST(ServiceRuntime, ControlAnswers) {
    StopChannel stops;
    EXPECT_EQ(answer_control(1, stops), 0u);    // stop
    EXPECT_EQ(answer_control(5, stops), 0u);    // shutdown
    EXPECT_EQ(answer_control(4, stops), 0u);    // interrogate: no stop
    EXPECT_EQ(answer_control(200, stops), 120u);
    EXPECT_EQ(answer_control(2, stops), 120u);  // pause is not accepted
    stops.receive();
    stops.receive();  // both stops are waiting; a third receive would block
}

}  // namespace
}  // namespace vb
