#pragma once
// An answer read piece by piece as it arrives, for long-lived answers such as
// a server-sent event stream. There is no limit on the whole request; each
// wait has its own. Blocking, like the client; one caller at a time.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "http/client.hpp"

namespace http {

struct StreamPiece {
    enum class Kind {
        head,     // the answer's status line and headers have arrived: `status`
        data,     // more of the body: `data`
        end,      // the body has ended
        timeout,  // nothing arrived within the wait's limit
    };
    Kind kind = Kind::end;
    int status = 0;
    std::string data;
};

// The most body data one piece carries (unless one write of the transport,
// a few KiB, is larger alone): what a fast peer can make a reader hold.
inline constexpr std::size_t stream_piece_limit = std::size_t{64} << 10;

// A failed transfer: the display text.
using StreamRead = std::expected<StreamPiece, std::string>;

class BodyStream {
public:
    virtual ~BodyStream() = default;
    // Waits at most `limit` for the next piece: first the head, then the
    // body's data as it comes, then its end. After an end, a failure or a
    // non-success status the stream is done with.
    virtual StreamRead next(std::chrono::milliseconds limit) = 0;
};

// Starts sending the request (nothing is waited for yet), or gives the reason
// it cannot be started. The request's body limit and sink do not apply: the
// caller takes the body piece by piece and bounds what it keeps.
std::expected<std::unique_ptr<BodyStream>, std::string> open_stream(const Request& request);

}  // namespace http
