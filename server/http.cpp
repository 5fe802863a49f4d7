// Boost 1.74's asio/awaitable.hpp needs std::exchange without including it.
#include <utility>

#include "server/http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

namespace hall {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// What this layer answers itself, before or instead of the routes: a status
// and a JSON body of the form {"error": "..."}.
Response refusal(http::status status, std::string body)
{
    Response r{status, 11};
    r.set(http::field::content_type, "application/json");
    r.body() = std::move(body);
    r.prepare_payload();
    return r;
}

// The answer to a request the parser could not read: 431 for a header over
// the limit, 400 for the rest that is not HTTP this server reads. None for a
// connection that ended or went quiet: there is nobody to tell.
std::optional<Response> unreadable(beast::error_code e)
{
    const bool parsing = e.category() == http::make_error_code(http::error::bad_method).category();
    if (!parsing || e == http::error::end_of_stream || e == http::error::partial_message)
        return std::nullopt;
    if (e == http::error::header_limit)
        return refusal(http::status::request_header_fields_too_large,
                       R"({"error": "the request's header is larger than this server takes"})");
    return refusal(http::status::bad_request, R"({"error": "the request is not HTTP that this server can read"})");
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const HttpSettings& settings, Routes& routes, net::thread_pool& waiting)
        : stream(std::move(socket)), settings(settings), routes(routes), waiting(waiting)
    {
        beast::error_code ignored;
        peer = stream.socket().remote_endpoint(ignored).address().to_string();
    }

    void readheader()
    {
        header.emplace();
        header->header_limit(16384);
        // The body's limit is the routes' to set once the header is read.
        header->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream.expires_after(settings.headertime);
        http::async_read_header(stream, buffer, *header,
                                [self = shared_from_this()](beast::error_code e, std::size_t) { self->onheader(e); });
    }

private:
    void onheader(beast::error_code e)
    {
        if (e) {
            if (auto refusal = unreadable(e))
                return write(std::move(*refusal), true);
            return close();
        }
        const auto& h = header->get();
        std::string address = peer;
        if (settings.trustproxy && !h["X-Forwarded-For"].empty()) {
            const std::string_view forwarded = h["X-Forwarded-For"];
            address = forwarded.substr(forwarded.rfind(',') + 1);
            while (!address.empty() && address.front() == ' ')
                address.erase(0, 1);
        }
        if (auto refusal = routes.admit(h, address, upload)) {
            upload.reset();
            // The body was not read, so the connection cannot go on.
            return write(std::move(*refusal), true);
        }
        body.emplace(std::move(*header));
        body->body_limit(routes.bodylimit(body->get()));
        if (beast::iequals(body->get()[http::field::expect], "100-continue")) {
            auto going = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            stream.expires_after(settings.headertime);
            http::async_write(stream, *going, [self = shared_from_this(), going](beast::error_code e, std::size_t) {
                if (e)
                    return self->close();
                self->readbody();
            });
            return;
        }
        readbody();
    }

    void readbody()
    {
        stream.expires_after(settings.bodytime);
        http::async_read(stream, buffer, *body,
                         [self = shared_from_this()](beast::error_code e, std::size_t) { self->onbody(e); });
    }

    void onbody(beast::error_code e)
    {
        if (e == http::error::body_limit) {
            upload.reset();
            return write(refusal(http::status::payload_too_large, R"({"error": "the file is larger than this server takes"})"),
                         true);
        }
        if (e)
            return close();
        auto request = std::make_shared<const Request>(body->release());
        // A game sent waits for the disk (the store's commit): it is answered
        // from the pool of threads that may wait, so that the threads of the
        // connections never do; reading the board is answered at once.
        if (request->method() != http::verb::post)
            return answer(*request);
        net::post(waiting, [self = shared_from_this(), request] {
            auto response = std::make_shared<Response>(self->handle(*request));
            net::post(self->stream.get_executor(), [self, request, response] { self->reply(*request, std::move(*response)); });
        });
    }

    void answer(const Request& request) { reply(request, handle(request)); }

    Response handle(const Request& request)
    {
        try {
            return routes.handle(request);
        } catch (const std::exception& fault) {
            std::fprintf(stderr, "%s %s: %s\n", std::string(request.method_string()).c_str(),
                         std::string(request.target()).c_str(), fault.what());
            return refusal(http::status::internal_server_error,
                           R"({"error": "the server failed; the game may be sent again"})");
        }
    }

    void reply(const Request& request, Response response)
    {
        upload.reset();
        if (request.method() == http::verb::head)
            response.body().clear();
        write(std::move(response), !request.keep_alive());
    }

    void write(Response response, bool last)
    {
        auto sending = std::make_shared<Response>(std::move(response));
        sending->keep_alive(!last);
        stream.expires_after(settings.bodytime);
        http::async_write(stream, *sending, [self = shared_from_this(), sending, last](beast::error_code e, std::size_t) {
            if (e || last)
                return self->close();
            self->readheader();
        });
    }

    void close()
    {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    const HttpSettings& settings;
    Routes& routes;
    net::thread_pool& waiting;
    std::string peer;
    std::optional<http::request_parser<http::empty_body>> header;
    std::optional<http::request_parser<http::string_body>> body;
    AddressLimits::Upload upload;
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(net::io_context& io, const HttpSettings& settings, Routes& routes, net::thread_pool& waiting)
        : io(io), acceptor(io), settings(settings), routes(routes), waiting(waiting)
    {
        const tcp::endpoint endpoint(net::ip::make_address(settings.address), settings.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(net::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(net::socket_base::max_listen_connections);
    }

    unsigned short port() const { return acceptor.local_endpoint().port(); }

    void accept()
    {
        acceptor.async_accept(net::make_strand(io), [self = shared_from_this()](beast::error_code e, tcp::socket socket) {
            if (!e) {
                // Without it each answer on a kept connection waits for the
                // client's delayed acknowledgement, some 40 ms.
                socket.set_option(tcp::no_delay(true), e);
                std::make_shared<Session>(std::move(socket), self->settings, self->routes, self->waiting)->readheader();
            }
            if (self->acceptor.is_open())
                self->accept();
        });
    }

private:
    net::io_context& io;
    tcp::acceptor acceptor;
    const HttpSettings& settings;
    Routes& routes;
    net::thread_pool& waiting;
};

} // namespace

unsigned short listen(net::io_context& io, const HttpSettings& settings, Routes& routes, net::thread_pool& waiting)
{
    const auto listener = std::make_shared<Listener>(io, settings, routes, waiting);
    listener->accept();
    return listener->port();
}

} // namespace hall
