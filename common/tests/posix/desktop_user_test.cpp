#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pal/pipe_server.hpp"
#include "scratch_dir.hpp"

namespace {

// A connected pair stands in for the service's end of a client: the peer's
// credentials are this process's.
struct ConnectedPair {
    int ends[2] = {-1, -1};
    ConnectedPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }
    ~ConnectedPair() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
};

class DesktopUser : public test::ScratchDirTest {};

TEST_F(DesktopUser, TheClientIsTheDesktopUsersOnlyWhenTheSeatRecordNamesItsUser) {
    const std::filesystem::path record = dir_ / "seat0";
    ::setenv("VELBROOK_DESKTOP_SEAT_FILE", record.c_str(), 1);
    const std::string self = std::to_string(::geteuid());
    struct Case {
        const char* name;
        const char* text;  // none: no record
        bool desktop_user;
    };
    const std::string own = "IS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=" + self + "\nSESSIONS=c2\n";
    const std::string other = "ACTIVE_UID=" + std::to_string(::geteuid() + 1) + "\n";
    const std::string trailing = "ACTIVE_UID=" + self + "x\n";
    const Case cases[] = {
        {"the record names this user", own.c_str(), true},
        {"the record names another user", other.c_str(), false},
        {"no user is active on the seat", "IS_SEAT0=1\nCAN_GRAPHICAL=1\n", false},
        {"the user is not a number", trailing.c_str(), false},
        {"no record", nullptr, false},
    };
    const ConnectedPair pair;
    ASSERT_GE(pair.ends[0], 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(record);
        if (c.text != nullptr) std::ofstream(record) << c.text;
        EXPECT_EQ(pal::pipe_client_is_desktop_user(pair.ends[0]), c.desktop_user);
    }
    EXPECT_FALSE(pal::pipe_client_is_desktop_user(-1)) << "no client";
    ::unsetenv("VELBROOK_DESKTOP_SEAT_FILE");
}

}  // namespace
