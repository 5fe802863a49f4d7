// HTTP on Boost.Beast: each connection is a session that reads a request's
// header, lets the routes refuse it before its body is read, reads the body
// within its limit, and writes the routes' answer; then the next request on
// the same connection. Every read and write has a time limit, so a slow or
// silent client holds nothing for long; a replay file is written a piece at
// a time, so a client that does not read holds one piece.
//
// The connections' threads only read and write: what needs the store or the
// disk is answered on a pool of its own, so that a slow query holds up
// none of the others' requests.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <string>

#include "server/limits.h"
#include "server/live.h"
#include "server/metrics.h"
#include "server/routes.h"

namespace hall {

struct HttpSettings {
    std::string address = "127.0.0.1";
    unsigned short port = 8080;
    std::chrono::seconds headertime{10}; // to send a request's header
    std::chrono::seconds bodytime{60};   // to send its body, or to read a piece of the answer
    int connections = 10000;             // open at once
    int peraddress = 256;                // open at once from one address prefix
    bool trustproxy = false; // take the client's address from X-Forwarded-For
};

// What the server needs of others to serve: the routes, the pool that
// answers what waits for the store or the disk, the connections counted,
// the metrics, the live games' streams. All outlive the io_context.
struct Serving {
    Routes& routes;
    boost::asio::thread_pool& waiting;
    ConnectionLimits& connections;
    Metrics& metrics;
    Live& live;
};

// Listens and serves on `io` until it stops, and gives the port it listens
// on (the one chosen for port 0). Throws when it cannot listen.
unsigned short listen(boost::asio::io_context& io, const HttpSettings& settings, const Serving& serving);

// The client's address when a proxy is trusted to name it: the last entry of
// all the X-Forwarded-For lines, the one the proxy itself appended; empty
// without any.
std::string forwardedfor(const RequestHeader& header);

} // namespace hall
