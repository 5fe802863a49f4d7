// The player's WebSocket of a live game (docs/server.md, "Live play"): the
// key as the first message, text; then the game's messages, binary, each
// handed to the live games (server/live.h), which answer through it.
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

// The live game whose stream `path` is (/api/v1/live/{id}/stream), or nothing.
std::optional<std::int64_t> livestreampath(std::string_view path);

// Takes the connection whose upgrade request was read: the WebSocket's
// handshake, then the stream of game `id`. The key is checked, and what may
// wait for the store done, on `waiting`. The connection's slot is held until
// it closes.
void streamlive(boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::empty_body> upgrade,
                ConnectionLimits::Slot slot, std::int64_t id, Live& live, boost::asio::thread_pool& waiting);

} // namespace hall
