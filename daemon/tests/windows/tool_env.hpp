#pragma once
// A sandbox for the Windows tests of the block layers: the recording
// stand-ins of the system tools (built beside the test program) named as the
// tools folder, a scratch hosts file and firewall rule list. Every tool run
// is recorded and can be read back.

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "env_var.hpp"
#include "json/record.hpp"
#include "pal/process.hpp"
#include "recorded_run.hpp"
#include "test_files.hpp"

namespace vb::test {

class ToolEnv {
public:
    explicit ToolEnv(std::string_view tag) : dir_(tag) {
        const auto self = pal::current_executable();
        set_env("VELBROOK_TEST_TOOLS_DIR", self ? self->parent_path().parent_path() / "tool-stand-ins" : "");
        set_env("VELBROOK_HOSTS_FILE", hosts_file());
        set_env("VELBROOK_FIREWALL_FILE", dir_ / "rules.json");
        set_env("VELBROOK_FAKE_LOG", dir_ / "runs.log");
        unset_env("VELBROOK_FAKE_REFUSE");
    }
    ~ToolEnv() {
        for (const char* name : {"VELBROOK_TEST_TOOLS_DIR", "VELBROOK_HOSTS_FILE", "VELBROOK_FIREWALL_FILE",
                                 "VELBROOK_FAKE_LOG", "VELBROOK_FAKE_REFUSE", "VELBROOK_NINJATRADER_EXE"}) {
            unset_env(name);
        }
    }
    ToolEnv(const ToolEnv&) = delete;
    ToolEnv& operator=(const ToolEnv&) = delete;

    std::filesystem::path path(std::string_view name) const { return dir_ / name; }
    std::filesystem::path hosts_file() const { return dir_ / "hosts"; }

    // Makes a NinjaTrader stand-in exist at `name` (a folder name with blanks
    // is fine) and lists it as the only candidate.
    std::filesystem::path install_ninjatrader(std::string_view name) const {
        const auto exe = dir_ / name;
        std::filesystem::create_directories(exe.parent_path());
        write_all(exe, "");
        set_env("VELBROOK_NINJATRADER_EXE", exe);
        return exe;
    }

    // "program:word" entries whose runs exit with 1 and change nothing.
    void refuse(const std::string& entries) { set_env("VELBROOK_FAKE_REFUSE", entries); }

    std::vector<RecordedRun> runs() const { return read_recorded_runs(dir_ / "runs.log"); }

    // The rules the firewall stand-in holds, in order, as name and program.
    std::vector<std::pair<std::string, std::string>> rules() const {
        std::vector<std::pair<std::string, std::string>> named;
        const auto rules = json::from_text<std::vector<std::map<std::string, std::string>>>(read_all(dir_ / "rules.json"));
        if (!rules) return named;
        for (const auto& rule : *rules) named.emplace_back(rule.at("name"), rule.contains("program") ? rule.at("program") : "");
        return named;
    }

private:
    TempDir dir_;
};

}  // namespace vb::test
