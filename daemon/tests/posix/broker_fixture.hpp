#pragma once
// A scratch data directory and a fake broker that the service's broker hosts
// point at, for tests of the calls that reach the broker and record events.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data_dir_env.hpp"
#include "eventlog/event_log.hpp"
#include "fake_broker.hpp"

namespace vb::test {

class BrokerFixture : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("VELBROOK_TEST_BROKER_URL", broker.url.c_str(), 1); }
    void TearDown() override { ::unsetenv("VELBROOK_TEST_BROKER_URL"); }

    // (kind, detail) of every event written, oldest first.
    std::vector<std::pair<std::string, std::string>> events() {
        std::vector<std::pair<std::string, std::string>> out;
        auto db = sqlite::Database::open(event_log_path());
        if (!db) return out;
        auto select = db->prepare("SELECT kind, detail FROM events ORDER BY id");
        if (!select) return out;
        for (int guard = 0; guard < 1000 && select->step().value_or(false); ++guard) {
            out.emplace_back(select->column_text(0), select->column_text(1));
        }
        return out;
    }

    ScratchDataDir data{"broker"};
    FakeBroker broker;
};

}  // namespace vb::test
