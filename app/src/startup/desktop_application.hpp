#pragma once
// The running application as the native commands, the tray and the start-up
// update see it: its async runtime, window `main` behind the start-up
// update's gate, and the protection page window.

#include "core/application.hpp"
#include "core/event_loop.hpp"
#include "core/thread_pools.hpp"
#include "update/startup_update.hpp"
#include "window/window_host.hpp"

namespace desktop {

class DesktopApplication : public shell::Application {
public:
    DesktopApplication(shell::EventLoop& loop, shell::WindowHost& windows) : loop_(loop), windows_(windows) {}

    void spawn(std::function<void()> task) override { pools_.spawn(std::move(task)); }
    void spawn_blocking(std::function<void()> job) override { pools_.spawn_blocking(std::move(job)); }

    // From any thread; nothing happens until the start-up update has ended.
    void show_main_window() override;
    // From a worker thread: waits for the event loop to carry it out.
    std::expected<void, std::string> open_protection_page(const std::string& url) override;
    shell::StartupUpdateStatus startup_update_status() override;

    // Written by the start-up update alone; `done` opens the gate of
    // show_main_window.
    shell::update::StartupUpdateFlags& startup_update_flags() { return startup_update_; }

private:
    shell::EventLoop& loop_;
    shell::WindowHost& windows_;
    shell::update::StartupUpdateFlags startup_update_;
    shell::ThreadPools pools_;
};

}  // namespace desktop
