#pragma once
// What the front end learns of this run's start-up update check.

#include <optional>
#include <string>

#include "json/record.hpp"

namespace shell {

struct StartupUpdateStatus {
    bool failed = false;
    std::string current_version;
    // Why an offered release was left uninstalled: its installer would refuse
    // the installation's folder. The user is to be told what to do.
    std::optional<std::string> folder_refusal;
};

}  // namespace shell

template <>
struct json::Record<shell::StartupUpdateStatus> {
    static constexpr std::string_view name = "StartupUpdateStatus";
    static constexpr auto members = std::tuple{
        json::required("failed", &shell::StartupUpdateStatus::failed),
        json::required("currentVersion", &shell::StartupUpdateStatus::current_version),
        json::optional("folderRefusal", &shell::StartupUpdateStatus::folder_refusal),
    };
};
