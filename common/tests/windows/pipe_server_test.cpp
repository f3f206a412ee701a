#include "pal/pipe_server.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <wtsapi32.h>

#include <string>
#include <vector>

#include "pal/pipe_client.hpp"
#include "pal/process.hpp"
#include "test_pipe_name.hpp"

namespace {

struct Entry {
    BYTE type;
    ACCESS_MASK mask;
    WELL_KNOWN_SID_TYPE trustee;
    bool operator==(const Entry&) const = default;
};

// The entries of a live instance's access list, as the system reads it back.
std::vector<Entry> access_list_of(HANDLE instance) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(::GetSecurityInfo(instance, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                                &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<Entry> entries;
    for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(list, i, &ace)) break;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        PSID trustee = const_cast<DWORD*>(&allowed->SidStart);
        const WELL_KNOWN_SID_TYPE kind = ::IsWellKnownSid(trustee, WinLocalSystemSid)   ? WinLocalSystemSid
                                         : ::IsWellKnownSid(trustee, WinInteractiveSid) ? WinInteractiveSid
                                                                                        : WinNullSid;
        entries.push_back({allowed->Header.AceType, allowed->Mask, kind});
    }
    ::LocalFree(descriptor);
    return entries;
}

// Another process's server on the name, with the system's default security.
HANDLE other_server(const TestPipeName& name, DWORD instances) {
    return ::CreateNamedPipeW(name.get(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, instances, 4096, 4096, 0, nullptr);
}

TEST(PipeServer, LiveInstanceLetsInteractiveUsersReadAndWriteButNotAddInstances) {
    const TestPipeName name("access-list");
    auto security = pal::PipeSecurity::build();
    ASSERT_TRUE(security) << security.error().message();
    auto instance = pal::create_pipe_instance(&*security, pal::PipeInstance::first);
    ASSERT_TRUE(instance) << instance.error().message();
    const HANDLE handle = reinterpret_cast<HANDLE>(*instance);

    const std::vector<Entry> entries = access_list_of(handle);
    const std::vector<Entry> wanted{
        {ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WinLocalSystemSid},
        {ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_READ | FILE_WRITE_DATA, WinInteractiveSid},
    };
    EXPECT_EQ(entries, wanted);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].mask & FILE_CREATE_PIPE_INSTANCE, 0u);
    EXPECT_EQ(entries[1].mask & (WRITE_DAC | WRITE_OWNER | DELETE | FILE_WRITE_ATTRIBUTES), 0u);

    // The client asks for no more than the list grants.
    auto client = pal::open_pipe();
    EXPECT_TRUE(client) << client.error().code.message();
    ::CloseHandle(handle);
}

// Whatever the other server allows, the first instance is refused while it
// holds the name, and taken once it is gone; further instances join the
// pipe this process holds.
TEST(PipeServer, FirstInstanceIsRefusedWhileAnotherServerHoldsTheName) {
    const TestPipeName name("held");
    for (const DWORD instances : {DWORD{1}, DWORD{PIPE_UNLIMITED_INSTANCES}}) {
        SCOPED_TRACE(instances);
        const HANDLE other = other_server(name, instances);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        auto refused = pal::create_pipe_instance(nullptr, pal::PipeInstance::first);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), std::errc::address_in_use);
        ::CloseHandle(other);

        auto first = pal::create_pipe_instance(nullptr, pal::PipeInstance::first);
        ASSERT_TRUE(first) << first.error().message();
        auto further = pal::create_pipe_instance(nullptr, pal::PipeInstance::further);
        ASSERT_TRUE(further) << further.error().message();
        ::CloseHandle(reinterpret_cast<HANDLE>(*further));
        ::CloseHandle(reinterpret_cast<HANDLE>(*first));
    }
}

// The client's program as the system names it: here the test program itself
// is the client. Wine hands the service's clients in the system tests through
// one relay process, so only this shows what the call reads.
TEST(PipeServer, TellsWhetherTheClientRunsAProgram) {
    const TestPipeName name("client-program");
    auto instance = pal::create_pipe_instance(nullptr, pal::PipeInstance::first);
    ASSERT_TRUE(instance) << instance.error().message();
    const auto self = pal::current_executable();
    ASSERT_TRUE(self) << self.error().message();
    EXPECT_FALSE(pal::pipe_client_runs(*instance, *self)) << "no client yet";

    auto client = pal::open_pipe();
    ASSERT_TRUE(client) << client.error().code.message();
    std::wstring upper = self->wstring();
    ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    EXPECT_TRUE(pal::pipe_client_runs(*instance, *self));
    EXPECT_TRUE(pal::pipe_client_runs(*instance, upper)) << "file names are compared without regard to case";
    EXPECT_FALSE(pal::pipe_client_runs(*instance, self->parent_path() / "Velbrook.exe"));
    EXPECT_FALSE(pal::pipe_client_runs(*instance, self->wstring() + L".exe")) << "the whole name counts";
    ::CloseHandle(reinterpret_cast<HANDLE>(*instance));
}

// Whether the client is the desktop user's, on the test program's own
// connection: Wine has one session and one user, so the client is the
// console session's user wherever Wine tells that user at all.
TEST(PipeServer, TellsWhetherTheClientIsTheDesktopUsers) {
    const TestPipeName name("client-user");
    auto instance = pal::create_pipe_instance(nullptr, pal::PipeInstance::first);
    ASSERT_TRUE(instance) << instance.error().message();
    EXPECT_FALSE(pal::pipe_client_is_desktop_user(*instance)) << "no client yet";

    auto client = pal::open_pipe();
    ASSERT_TRUE(client) << client.error().code.message();
    const DWORD console = ::WTSGetActiveConsoleSessionId();
    DWORD own_session = 0;
    ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &own_session));
    HANDLE desktop = nullptr;
    const bool desktop_user_told = ::WTSQueryUserToken(console, &desktop) != FALSE;
    if (desktop_user_told) ::CloseHandle(desktop);
    EXPECT_EQ(pal::pipe_client_is_desktop_user(*instance), desktop_user_told && own_session == console)
        << "console session " << console << ", own session " << own_session;
    ::CloseHandle(reinterpret_cast<HANDLE>(*instance));
}

}  // namespace
