#pragma once
// Test builds only: the program driven by a test. Events go to standard
// output as one JSON object a line; commands come on standard input, one
// JSON object a line; the end of standard input ends the application.

#include <condition_variable>
#include <mutex>
#include <string>

#include "core/application.hpp"
#include "core/event_loop.hpp"
#include "test_hosts/recording_hosts.hpp"
#include "test_hosts/scripted_window_host.hpp"

namespace shell {

// How a test runs the program (VELBROOK_TEST_HOST): "headless" with the
// recording window and tray hosts, or "window" with the real ones.
enum class TestHost { none, headless, window };
TestHost test_host_from_environment();

class TestControl {
public:
    explicit TestControl(EventLoop& loop) : loop_(loop) {}

    // Thread-safe: one line on standard output.
    void emit(json::Value event);
    EventSink sink();

    // With VELBROOK_TEST_HOLD_STARTUP_UPDATE set, the start-up update waits
    // for the command "end_startup_update".
    void wait_for_startup_update_release();

    struct Targets {
        Application* app = nullptr;
        WindowHost* windows = nullptr;
        RecordingWindowHost* recorded_windows = nullptr;  // headless
        RecordingTrayHost* recorded_tray = nullptr;       // headless
        ScriptedWindowHost* real_windows = nullptr;       // window
    };
    // Starts reading commands; each runs on the event loop.
    void start(Targets targets);

private:
    void run(const json::Value& command);
    void answer(const json::Value& command, std::expected<json::Value, std::string> result);

    EventLoop& loop_;
    Targets targets_;
    std::mutex output_;
    std::mutex hold_mutex_;
    std::condition_variable hold_changed_;
    bool startup_update_released_ = false;
};

}  // namespace shell
