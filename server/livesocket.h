// The WebSockets of a live game (docs/server.md, "Live play"). The player's:
// the key as the first message, text; then the game's messages, binary, each
// handed to the live games (server/live.h), which answer through it. A
// watcher's: sent the game's messages as they are kept, its queue bounded.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "server/limits.h"
#include "server/live.h"

namespace hall {

// A watcher's queue holds at most this many bytes of messages unsent (those
// kept before it came aside): one that does not read is let go.
constexpr std::size_t watcherqueue = 64 << 10;

// The live game whose WebSocket `path` is: /api/v1/live/{id}/stream, the
// player's, or /api/v1/live/{id}/watch, a watcher's.
struct LivePath {
    std::int64_t id = 0;
    bool watching = false;
};
std::optional<LivePath> livepath(std::string_view path);

// Takes the connection whose upgrade request was read: the WebSocket's
// handshake, then the game's stream. What may wait for the store is done
// on `waiting`. The connection's slot is held until it closes.
void streamlive(boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::empty_body> upgrade,
                ConnectionLimits::Slot slot, LivePath path, Live& live, boost::asio::thread_pool& waiting);

} // namespace hall
