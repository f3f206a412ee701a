#include "pal/pipe_client.hpp"

#include <thread>

namespace pal {

std::expected<PipeConnection, PipeOpenError> open_pipe_when_free(PipeConnection::Deadline deadline,
                                                                 std::chrono::milliseconds retry_interval) {
    for (;;) {
        auto opened = open_pipe();
        if (opened || !opened.error().busy || std::chrono::steady_clock::now() >= deadline) return opened;
        std::this_thread::sleep_for(retry_interval);
    }
}

}  // namespace pal
