#pragma once
// A sandbox for tests of the block layers: a scratch ProgramData, hosts file
// and firewall rule list, and the repository's recording stand-ins first on
// PATH. Every child run is recorded and can be read back.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "recorded_run.hpp"
#include "test_files.hpp"

namespace vb::test {

class LayerEnv {
public:
    explicit LayerEnv(std::string_view tag) : dir_(tag) {
        const std::filesystem::path repo = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
        set("PATH", (repo / "testing/fakes/bin").string() + ":" + (repo / "tools").string() + ":/usr/bin:/bin");
        set("ProgramData", (dir_ / "ProgramData").string());
        set("VELBROOK_HOSTS_FILE", hosts_file().string());
        set("VELBROOK_FIREWALL_FILE", (dir_ / "rules.json").string());
        set("VELBROOK_FAKE_LOG", (dir_ / "runs.log").string());
        set("VELBROOK_NINJATRADER_EXE", "");
        unset("VELBROOK_FAKE_REFUSE");
    }
    ~LayerEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    LayerEnv(const LayerEnv&) = delete;
    LayerEnv& operator=(const LayerEnv&) = delete;

    std::filesystem::path path(std::string_view name) const { return dir_ / name; }
    std::filesystem::path hosts_file() const { return dir_ / "hosts"; }
    std::filesystem::path state_file() const { return dir_ / "ProgramData" / "Velbrook" / "state.json"; }

    // Makes a NinjaTrader stand-in exist at `name` (a folder name with blanks
    // is fine) and lists it as the only candidate.
    std::string install_ninjatrader(std::string_view name = "NinjaTrader 8/NinjaTrader.exe") {
        const auto exe = dir_ / name;
        std::filesystem::create_directories(exe.parent_path());
        write_all(exe, "");
        set("VELBROOK_NINJATRADER_EXE", exe.string());
        return exe.string();
    }

    // "program:word" entries whose runs exit with 1 and change nothing.
    void refuse(const std::string& entries) { set("VELBROOK_FAKE_REFUSE", entries); }

    std::vector<RecordedRun> runs() const { return read_recorded_runs(dir_ / "runs.log"); }
    void clear_runs() const { std::filesystem::remove(dir_ / "runs.log"); }

    // The names of the rules the firewall stand-in holds, in order.
    std::vector<std::string> rule_names() const { return rule_field("name"); }
    std::vector<std::string> rule_programs() const { return rule_field("program"); }

private:
    std::vector<std::string> rule_field(const std::string& field) const {
        std::vector<std::string> values;
        const auto rules = json::from_text<std::vector<std::map<std::string, std::string>>>(read_all(dir_ / "rules.json"));
        if (!rules) return values;
        for (const auto& rule : *rules) values.push_back(rule.at(field));
        return values;
    }

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    void remember(const std::string& name) {
        if (saved_.contains(name)) return;
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }

    TempDir dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace vb::test
