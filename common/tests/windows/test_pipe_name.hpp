#pragma once
// A pipe name of the test's own, which the pipe's client and server use
// (through VELBROOK_TEST_PIPE_NAME) while the test runs.

#include <stdlib.h>

#include <string>

#include "pal/tcp_table.hpp"

class TestPipeName {
public:
    explicit TestPipeName(const std::string& tag)
        : name_(L"\\\\.\\pipe\\velbrook-test-" + std::wstring(tag.begin(), tag.end()) + L"-" +
                std::to_wstring(pal::current_process_id())) {
        ::_wputenv_s(L"VELBROOK_TEST_PIPE_NAME", name_.c_str());
    }
    ~TestPipeName() { ::_wputenv_s(L"VELBROOK_TEST_PIPE_NAME", L""); }
    TestPipeName(const TestPipeName&) = delete;
    TestPipeName& operator=(const TestPipeName&) = delete;
    const wchar_t* get() const { return name_.c_str(); }

private:
    std::wstring name_;
};
