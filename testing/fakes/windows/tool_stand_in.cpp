// Recording stand-in for the Windows tools the service and the desktop app
// run (netsh, net, attrib, ipconfig, sc); the program's own name says which
// it is.
//
// Each run appends one JSON line {"program": ..., "argv": [...]} to
// %VELBROOK_FAKE_LOG% (when set). %VELBROOK_FAKE_REFUSE% lists
// "program:word" entries separated by commas: a run of that program with that
// word among its arguments exits with 1 and changes nothing. Otherwise:
//
//   netsh advfirewall firewall add|delete|show rule name=N [key=value ...]
//       keeps the rules as a JSON list of objects in %VELBROOK_FIREWALL_FILE%;
//       as the real tool, add does not replace a rule of the same name, and
//       delete or show of a name that matches no rule exits with 1.
//   net session        succeeds (the caller is taken to be elevated).
//   attrib -R PATH     clears the file's read-only attribute.
//   ipconfig /flushdns succeeds.
//   sc query NAME      prints the service's state as the real tool does, the
//                      state word from %VELBROOK_FAKE_SC_STATE% (STOPPED when
//                      unset); sc start NAME succeeds.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "pal/windows/win_error.hpp"

namespace {

using Rule = std::map<std::string, std::string>;

struct Run {
    std::string program;
    std::vector<std::string> argv;
};

}  // namespace

template <>
struct json::Record<Run> {
    static constexpr std::string_view name = "Run";
    static constexpr auto members = std::tuple{
        json::required("program", &Run::program),
        json::required("argv", &Run::argv),
    };
};

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::wstring environment(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    return value == nullptr ? std::wstring() : std::wstring(value);
}

Run this_run() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    Run run;
    run.program = lower(std::filesystem::path(wide[0]).stem().string());
    for (int i = 1; i < count; ++i) run.argv.push_back(pal::windows::narrow(wide[i]));
    ::LocalFree(wide);
    return run;
}

void record(const Run& run) {
    const std::wstring log = environment(L"VELBROOK_FAKE_LOG");
    if (log.empty()) return;
    std::ofstream(std::filesystem::path(log), std::ios::app | std::ios::binary)
        << json::to_text(run, json::Layout::compact) << '\n';
}

bool refused(const Run& run) {
    std::istringstream entries(pal::windows::narrow(environment(L"VELBROOK_FAKE_REFUSE")));
    for (std::string entry; std::getline(entries, entry, ',');) {
        const auto colon = entry.find(':');
        if (colon == std::string::npos || entry.substr(0, colon) != run.program) continue;
        if (std::ranges::find(run.argv, entry.substr(colon + 1)) != run.argv.end()) return true;
    }
    return false;
}

std::filesystem::path rules_file() { return environment(L"VELBROOK_FIREWALL_FILE"); }

std::vector<Rule> load_rules() {
    std::ifstream in(rules_file(), std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return json::from_text<std::vector<Rule>>(text.str()).value_or(std::vector<Rule>{});
}

void save_rules(const std::vector<Rule>& rules) {
    const std::filesystem::path file = rules_file();
    const std::filesystem::path temporary = file.wstring() + L".tmp";
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << json::to_text(rules, json::Layout::indented);
    std::filesystem::rename(temporary, file);
}

int netsh(const std::vector<std::string>& args) {
    constexpr const char* no_match = "No rules match the specified criteria.";
    if (args.size() < 4 || lower(args[0]) != "advfirewall" || lower(args[1]) != "firewall" || lower(args[3]) != "rule") {
        std::cout << "The following command was not found.\n";
        return 1;
    }
    Rule fields;
    for (auto arg = args.begin() + 4; arg != args.end(); ++arg) {
        const auto equals = arg->find('=');
        if (equals == std::string::npos) {
            std::cout << "A specified value is not valid.\n";
            return 1;
        }
        fields[lower(arg->substr(0, equals))] = arg->substr(equals + 1);
    }
    if (!fields.contains("name")) {
        std::cout << "A specified value is not valid.\n";
        return 1;
    }
    std::vector<Rule> rules = load_rules();
    const auto named = [&](const Rule& rule) { return rule.at("name") == fields.at("name"); };
    const bool matches = std::ranges::any_of(rules, named);
    const std::string verb = lower(args[2]);
    if (verb == "add") {
        rules.push_back(fields);
        save_rules(rules);
    } else if (verb == "delete" && matches) {
        std::erase_if(rules, named);
        save_rules(rules);
    } else if (verb != "show" && verb != "delete") {
        std::cout << "The following command was not found.\n";
        return 1;
    }
    if (verb != "add" && !matches) {
        std::cout << no_match << '\n';
        return 1;
    }
    std::cout << "Ok.\n";
    return 0;
}

int attrib(const std::vector<std::string>& args) {
    bool clear_read_only = false;
    for (const auto& arg : args) {
        if (arg == "-R" || arg == "-r") {
            clear_read_only = true;
        } else if (clear_read_only && !arg.starts_with('-') && !arg.starts_with('+')) {
            const std::wstring path = pal::windows::widen(arg);
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES) {
                ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
            }
        }
    }
    return 0;
}

int sc(const std::vector<std::string>& args) {
    if (args.size() != 2) return 1;
    if (args[0] == "start") return 0;
    if (args[0] != "query") return 1;
    const std::string state = pal::windows::narrow(environment(L"VELBROOK_FAKE_SC_STATE"));
    std::cout << "SERVICE_NAME: " << args[1] << "\n        STATE              : 4  "
              << (state.empty() ? "STOPPED" : state) << "\n";
    return 0;
}

int run_tool(const Run& run) {
    if (run.program == "netsh") return netsh(run.argv);
    if (run.program == "net") return run.argv == std::vector<std::string>{"session"} ? 0 : 1;
    if (run.program == "attrib") return attrib(run.argv);
    if (run.program == "ipconfig") return run.argv == std::vector<std::string>{"/flushdns"} ? 0 : 1;
    if (run.program == "sc") return sc(run.argv);
    return 1;
}

}  // namespace

int main() {
    const Run run = this_run();
    record(run);
    if (refused(run)) return 1;
    return run_tool(run);
}
