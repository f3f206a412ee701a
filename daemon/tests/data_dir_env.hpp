#pragma once
// Points the data directory at a scratch folder for one test.

#include <filesystem>

#include "env_var.hpp"
#include "pal/data_dir.hpp"
#include "test_files.hpp"

namespace vb::test {

class ScratchDataDir {
public:
    explicit ScratchDataDir(std::string_view tag) : root_(tag) {
        set_env("ProgramData", root_.path());
        set_env("VELBROOK_MACHINE_KEY_FILE", machine_key());
    }
    ~ScratchDataDir() {
        unset_env("ProgramData");
        unset_env("VELBROOK_MACHINE_KEY_FILE");
    }
    std::filesystem::path data_dir() const { return pal::data_dir(); }
    std::filesystem::path machine_key() const { return root_ / "machine.key"; }
    std::filesystem::path operator/(std::string_view name) const { return pal::data_dir() / name; }

private:
    TempDir root_;
};

}  // namespace vb::test
