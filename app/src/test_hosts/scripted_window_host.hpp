#pragma once
// Test builds: what a test asks of a host's real windows beyond the window
// requests themselves.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

class ScriptedWindowHost {
public:
    virtual ~ScriptedWindowHost() = default;

    // Runs `script` as the body of an async function in the window's page
    // and hands back its result as JSON text.
    virtual void evaluate(std::string_view label, const std::string& script,
                          std::function<void(std::expected<std::string, std::string>)> done) = 0;
    // Saves what the window's page shows as a PNG file.
    virtual void snapshot(std::string_view label, const std::string& path,
                          std::function<void(std::expected<void, std::string>)> done) = 0;
};

}  // namespace shell
