#pragma once
// An HTTP client for unit tests: answers from a script, in order, and keeps
// every request it was given.

#include <deque>
#include <vector>

#include "http/client.hpp"

namespace vb::test {

class ScriptedClient final : public http::Client {
public:
    http::Result send(const http::Request& request) override {
        requests.push_back(request);
        if (answers.empty()) return std::unexpected(std::string("no scripted answer"));
        http::Result next = std::move(answers.front());
        answers.pop_front();
        return next;
    }

    ScriptedClient& answer(int status, std::string body, http::Headers headers = {}) {
        answers.push_back(http::Response{status, std::move(headers), std::move(body)});
        return *this;
    }
    ScriptedClient& fail(std::string error) {
        answers.push_back(std::unexpected(std::move(error)));
        return *this;
    }

    std::deque<http::Result> answers;
    std::vector<http::Request> requests;
};

}  // namespace vb::test
