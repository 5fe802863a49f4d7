// HTTP on Boost.Beast: each connection is a session that reads a request's
// header, lets the routes refuse it before its body is read, reads the body
// within its limit, and writes the routes' answer; then the next request on
// the same connection. Every read and write has a time limit, so a slow or
// silent client holds nothing for long.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <string>

#include "server/routes.h"

namespace hall {

struct HttpSettings {
    std::string address = "127.0.0.1";
    unsigned short port = 8080;
    std::chrono::seconds headertime{10}; // to send a request's header
    std::chrono::seconds bodytime{60};   // to send its body
    bool trustproxy = false; // take the client's address from X-Forwarded-For
};

// Listens and serves on `io` until it stops, and gives the port it listens
// on (the one chosen for port 0); requests that wait for the disk are
// answered on `waiting`. Throws when it cannot listen.
unsigned short listen(boost::asio::io_context& io, const HttpSettings& settings, Routes& routes,
                      boost::asio::thread_pool& waiting);

} // namespace hall
