#pragma once
// What the native commands need of the running application: its async
// runtime, its windows and the start-up update's outcome. The window and
// update layers implement it; tests stand in for it.

#include <expected>
#include <functional>
#include <string>

#include "update/startup_update_status.hpp"

namespace shell {

class Application {
public:
    virtual ~Application() = default;

    // Runs `task` on the async runtime's workers; returns at once.
    virtual void spawn(std::function<void()> task) = 0;
    // Runs `job` on the blocking pool, where a job may wait on the pipe or
    // the network without holding a worker; returns at once.
    virtual void spawn_blocking(std::function<void()> job) = 0;

    // Brings window `main` to the front once the start-up update has ended;
    // before that, or without the window, nothing happens.
    virtual void show_main_window() = 0;
    // Opens window `protection-active` on `url` (an accepted protection page
    // address), or points the open one at it; the framework's error text on
    // failure.
    virtual std::expected<void, std::string> open_protection_page(const std::string& url) = 0;

    virtual StartupUpdateStatus startup_update_status() = 0;
};

}  // namespace shell
