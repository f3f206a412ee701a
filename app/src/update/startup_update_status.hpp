#pragma once
// What the front end learns of this run's start-up update check.

#include <string>

#include "json/record.hpp"

namespace shell {

struct StartupUpdateStatus {
    bool failed = false;
    std::string current_version;
};

}  // namespace shell

template <>
struct json::Record<shell::StartupUpdateStatus> {
    static constexpr std::string_view name = "StartupUpdateStatus";
    static constexpr auto members = std::tuple{
        json::required("failed", &shell::StartupUpdateStatus::failed),
        json::required("currentVersion", &shell::StartupUpdateStatus::current_version),
    };
};
