#pragma once
// A scratch data directory and a fake broker that the service's broker hosts
// point at, for tests of the calls that reach the broker and record events.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data_dir_env.hpp"
#include "event_rows.hpp"
#include "fake_broker.hpp"

namespace vb::test {

class BrokerFixture : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("VELBROOK_TEST_BROKER_URL", broker.url.c_str(), 1); }
    void TearDown() override { ::unsetenv("VELBROOK_TEST_BROKER_URL"); }

    std::vector<std::pair<std::string, std::string>> events() { return event_rows(); }

    ScratchDataDir data{"broker"};
    FakeBroker broker;
};

}  // namespace vb::test
