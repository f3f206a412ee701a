#pragma once
// A stand-in `xdg-open` first on PATH that records each start: its argument
// count, then each argument, one per line.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "temp_folder.hpp"

namespace shell::testing {

class RecordingOpener {
public:
    explicit RecordingOpener(const std::filesystem::path& folder) : bin_(folder / "bin"), log_(folder / "opened.log") {
        std::filesystem::create_directories(bin_);
        std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '"
                                          << log_.string() << "'\n";
        std::filesystem::permissions(bin_ / "xdg-open", std::filesystem::perms::owner_all);
        ::setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
    }

    // The log once it holds `lines` lines, waiting at most ten seconds.
    std::string wait_for_lines(int lines) const {
        for (int i = 0; i < 1000; ++i) {
            const std::string log = read_all(log_);
            if (std::count(log.begin(), log.end(), '\n') >= lines) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return read_all(log_);
    }

    const std::filesystem::path& bin() const { return bin_; }

private:
    std::filesystem::path bin_;
    std::filesystem::path log_;
};

}  // namespace shell::testing
