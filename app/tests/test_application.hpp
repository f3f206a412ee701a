#pragma once
// An application for command tests: real thread pools, and windows and an
// update outcome that only record what they were asked.

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "bridge/command_dispatcher.hpp"
#include "core/application.hpp"
#include "core/thread_pools.hpp"
#include "json/reader.hpp"

namespace shell::testing {

class TestApplication : public Application {
public:
    void spawn(std::function<void()> task) override { pools_.spawn(std::move(task)); }
    void spawn_blocking(std::function<void()> job) override { pools_.spawn_blocking(std::move(job)); }

    void show_main_window() override {
        std::lock_guard lock(mutex_);
        ++main_window_shown_;
    }
    std::expected<void, std::string> open_protection_page(const std::string& url) override {
        std::lock_guard lock(mutex_);
        protection_pages_.push_back(url);
        return {};
    }
    StartupUpdateStatus startup_update_status() override { return {true, "0.2.50"}; }

    int main_window_shown() {
        std::lock_guard lock(mutex_);
        return main_window_shown_;
    }
    std::vector<std::string> protection_pages() {
        std::lock_guard lock(mutex_);
        return protection_pages_;
    }

    // Calls a command as the bridge does and waits (bounded) for its answer.
    Answer call(std::string name, Arguments arguments) {
        auto answered = std::make_shared<std::promise<Answer>>();
        auto future = answered->get_future();
        invoke_command(*this, CommandCall{std::move(name), std::move(arguments),
                                          [answered](Answer a) { answered->set_value(std::move(a)); }});
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            throw std::runtime_error("command never answered");
        }
        return future.get();
    }
    Answer call_json(std::string name, std::string_view json_arguments) {
        return call(std::move(name), Arguments{*json::parse(json_arguments)});
    }

private:
    std::mutex mutex_;
    int main_window_shown_ = 0;
    std::vector<std::string> protection_pages_;
    ThreadPools pools_;  // last: its threads end before the records above go
};

}  // namespace shell::testing
