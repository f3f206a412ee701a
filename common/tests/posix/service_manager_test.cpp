#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pal/service_manager.hpp"

namespace fs = std::filesystem;
using namespace pal::scm;

namespace {

TEST(ServiceManager, SplitsWindowsCommandLines) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"(C:\bin\daemon.exe --service)", {R"(C:\bin\daemon.exe)", "--service"}},
        {R"("C:\Program Files\V\daemon.exe" --service)", {R"(C:\Program Files\V\daemon.exe)", "--service"}},
        {R"("/tmp/with blank/d" --service)", {"/tmp/with blank/d", "--service"}},
        {R"("a\"b" c\\d "e\\" f)", {R"(a"b)", R"(c\\d)", R"(e\)", "f"}},
        {"  spaced\t out  ", {"spaced", "out"}},
        {"", {}},
    };
    for (const auto& [line, argv] : cases) EXPECT_EQ(split_command_line(line), argv) << line;
}

class ScmFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vb-scm-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        ::setenv("VELBROOK_SCM_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VELBROOK_SCM_DIR");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(ScmFolder, RegistrationLifecycle) {
    auto manager = Manager::open(Access::change);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->open_service("Velbrook", service_query_status).error().cause.value(), error_service_does_not_exist);

    Registration reg;
    reg.name = "Velbrook";
    reg.display_name = "Velbrook Enforcement";
    reg.binary_path = "/nonexistent/velbrook-daemon --service";
    auto created = manager->create_service(reg);
    ASSERT_TRUE(created);
    EXPECT_EQ(manager->create_service(reg).error().cause.value(), error_service_exists);

    auto service = manager->open_service("Velbrook", service_query_status);
    ASSERT_TRUE(service);
    ASSERT_TRUE(service->set_description("desc"));
    ASSERT_TRUE(service->set_failure_actions(86400, {{1, 5000}, {1, 5000}, {1, 5000}}));
    auto config = service->config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->description, "desc");
    EXPECT_EQ(config->failure_actions.size(), 3u);
    EXPECT_TRUE(config->security_descriptor.starts_with("D:"));

    EXPECT_EQ(service->query_status()->state, State::stopped);
    EXPECT_EQ(service->control(control_stop).error().cause.value(), error_service_not_active);
    EXPECT_FALSE(service->start());  // the binary does not exist
    EXPECT_EQ(service->query_status()->state, State::stopped);

    ASSERT_TRUE(service->remove());
    EXPECT_FALSE(manager->open_service("Velbrook", service_query_status));
    EXPECT_FALSE(service->remove());
}

TEST_F(ScmFolder, RefusesNamesThatAreNotPlainFileNames) {
    auto manager = Manager::open(Access::change);
    ASSERT_TRUE(manager);
    for (const char* name : {"../etc", "a/b", "", ".."}) {
        Registration reg;
        reg.name = name;
        reg.binary_path = "x";
        EXPECT_FALSE(manager->create_service(reg)) << name;
        EXPECT_FALSE(manager->open_service(name, service_query_status)) << name;
    }
}

TEST_F(ScmFolder, DispatcherRefusesAProcessTheManagerDidNotStart) {
    ::unsetenv("VELBROOK_SCM_SERVICE");
    bool ran = false;
    auto r = start_service_dispatcher("Velbrook", [&] { ran = true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "IO error in winapi call");
    EXPECT_FALSE(ran);
}

}  // namespace
