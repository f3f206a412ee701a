#pragma once
// One run of a system tool as the recording stand-ins log it: a JSON line
// {"program": ..., "argv": [...]}.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "test_files.hpp"

namespace vb::test {

struct RecordedRun {
    std::string program;
    std::vector<std::string> argv;
    bool operator==(const RecordedRun&) const = default;
};

}  // namespace vb::test

template <>
struct json::Record<vb::test::RecordedRun> {
    using R = vb::test::RecordedRun;
    static constexpr std::string_view name = "RecordedRun";
    static constexpr auto members = std::tuple{
        json::required("program", &R::program),
        json::required("argv", &R::argv),
    };
};

namespace vb::test {

// The runs logged in `log`, in order; none when it does not exist.
inline std::vector<RecordedRun> read_recorded_runs(const std::filesystem::path& log) {
    std::vector<RecordedRun> runs;
    std::istringstream lines(read_all(log));
    for (std::string line; std::getline(lines, line);) {
        if (auto run = json::from_text<RecordedRun>(line)) runs.push_back(*run);
    }
    return runs;
}

}  // namespace vb::test
