// Boost 1.74's asio/awaitable.hpp needs std::exchange without including it.
#include <utility>

#include "server/http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include "server/livesocket.h"

namespace hall {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// A replay file is written in pieces of this many bytes: what a connection
// that does not read holds at most.
constexpr std::int64_t piecesize = 32768;
constexpr int sendbuffer = 65536;

// The answer to a request the parser could not read: 431 for a header over
// the limit, 400 for the rest that is not HTTP this server reads. None for a
// connection that ended or went quiet: there is nobody to tell.
std::optional<Response> unreadable(beast::error_code e)
{
    const bool parsing = e.category() == http::make_error_code(http::error::bad_method).category();
    if (!parsing || e == http::error::end_of_stream || e == http::error::partial_message)
        return std::nullopt;
    if (e == http::error::header_limit)
        return refusal(http::status::request_header_fields_too_large, "the request's header is larger than this server takes");
    return refusal(http::status::bad_request, "the request is not HTTP that this server can read");
}

// A field of the log line as one word: no space or control character of a
// client's may break the line or shift its fields, and no path fills it.
std::string logword(std::string_view text)
{
    std::string word(text.substr(0, 256));
    for (char& c : word)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f')
            c = '?';
    return word;
}

std::string utcnow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// How long, and for how many bytes, a closing connection reads what its
// client still sends: enough for a refused replay file to arrive whole.
constexpr std::chrono::seconds lingertime{5};
constexpr std::size_t lingerbytes = 8 << 20;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::string peer, ConnectionLimits::Slot slot, const HttpSettings& settings,
            const Serving& serving)
        : stream(std::move(socket)), settings(settings), serving(serving), peer(std::move(peer)), slot(std::move(slot))
    {
        ++serving.metrics.connections;
    }
    ~Session() { --serving.metrics.connections; }

    void readheader()
    {
        header.emplace();
        header->header_limit(16384);
        // No body is read, nor room made for one, until the routes have
        // looked at the header and set its limit.
        header->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream.expires_after(settings.headertime);
        http::async_read_header(stream, buffer, *header,
                                [self = shared_from_this()](beast::error_code e, std::size_t) { self->onheader(e); });
    }

private:
    // What the log line and the metrics tell of the request under way.
    struct Exchange {
        Clock::time_point started;
        std::string address, method, path;
        const char* route = "other";
        bool head = false;
    };

    void onheader(beast::error_code e)
    {
        exchange = Exchange{Clock::now(), peer, "-", "-"};
        if (e) {
            if (auto refusal = unreadable(e))
                return write(std::move(*refusal), true);
            return close();
        }
        const auto& h = header->get();
        exchange.method = logword(h.method_string());
        exchange.path = logword(h.target().substr(0, h.target().find('?')));
        exchange.head = h.method() == http::verb::head;
        if (settings.trustproxy)
            if (const std::string forwarded = forwardedfor(h); !forwarded.empty())
                exchange.address = logword(forwarded);
        prefix = addressprefix(exchange.address);
        if (beast::websocket::is_upgrade(h))
            return upgrade();
        if (auto refusal = serving.routes.admit(h, prefix, upload)) {
            upload.reset();
            // The body was not read, so the connection cannot go on.
            return write(std::move(*refusal), true);
        }
        body.emplace(std::move(*header));
        body->body_limit(serving.routes.bodylimit(body->get()));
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

    // A WebSocket: a live game's, the only ones there are, goes on without
    // this session.
    void upgrade()
    {
        const std::string_view target = header->get().target();
        const auto path = livepath(target.substr(0, target.find('?')));
        if (!path)
            return write(refusal(http::status::not_found, "no WebSocket here"), true);
        std::fprintf(stderr, "%s %s %s %s 101 0 %.1fms\n", utcnow().c_str(), exchange.address.c_str(),
                     exchange.method.c_str(), exchange.path.c_str(),
                     std::chrono::duration<double, std::milli>(Clock::now() - exchange.started).count());
        serving.metrics.request(path->watching ? "livewatch" : "livestream", 101, 0);
        streamlive(std::move(stream), header->release(), slot, *path, serving.live, serving.waiting);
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
            return write(refusal(http::status::payload_too_large, serving.routes.bodylimit(body->get())
                                                                      ? "the file is larger than this server takes"
                                                                      : "this request takes no body"),
                         true);
        }
        if (e)
            return close();
        auto request = std::make_shared<const Request>(body->release());
        if (serving.routes.atonce(*request))
            return reply(*request, serving.routes.handle(*request, prefix));
        net::post(serving.waiting, [self = shared_from_this(), request] {
            auto answer = std::make_shared<Answer>(self->serving.routes.handle(*request, self->prefix));
            net::post(self->stream.get_executor(), [self, request, answer] { self->reply(*request, std::move(*answer)); });
        });
    }

    void reply(const Request& request, Answer answer)
    {
        upload.reset();
        exchange.route = answer.route;
        const bool last = !request.keep_alive();
        if (answer.replay && !exchange.head)
            return writepieces(std::move(answer.response), answer.replay->game, answer.replay->size, last);
        if (answer.replay)
            answer.response.content_length(answer.replay->size);
        if (exchange.head)
            answer.response.body().clear();
        write(std::move(answer.response), last);
    }

    void write(Response response, bool last)
    {
        auto sending = std::make_shared<Response>(std::move(response));
        sending->keep_alive(!last);
        stream.expires_after(settings.bodytime);
        http::async_write(stream, *sending, [self = shared_from_this(), sending, last](beast::error_code e, std::size_t) {
            self->sent(sending->result_int(), sending->body().size(), e, last);
        });
    }

    // The file's header, then its pieces, each read from the store on the
    // waiting pool once the one before has gone to the client.
    using Pieces = http::response<http::buffer_body>;
    using PieceWriter = http::response_serializer<http::buffer_body>;
    void writepieces(Response response, std::int64_t game, std::int64_t size, bool last)
    {
        auto sending = std::make_shared<Pieces>(std::move(response.base()));
        sending->content_length(size);
        sending->keep_alive(!last);
        sending->body().data = nullptr;
        sending->body().more = true;
        auto writer = std::make_shared<PieceWriter>(*sending);
        stream.expires_after(settings.bodytime);
        http::async_write_header(stream, *writer, [self = shared_from_this(), sending, writer, game, size,
                                                   last](beast::error_code e, std::size_t) {
            if (e)
                return self->sent(200, 0, e, last);
            self->nextpiece(sending, writer, game, 0, size, last);
        });
    }

    void nextpiece(std::shared_ptr<Pieces> sending, std::shared_ptr<PieceWriter> writer, std::int64_t game,
                   std::int64_t offset, std::int64_t size, bool last)
    {
        if (offset >= size)
            return sent(200, std::size_t(size), {}, last);
        net::post(serving.waiting, [self = shared_from_this(), sending, writer, game, offset, size, last] {
            auto piece = std::make_shared<std::vector<std::uint8_t>>();
            try {
                *piece = self->serving.routes.piece(game, offset, std::min(piecesize, size - offset));
            } catch (const std::exception& fault) {
                std::fprintf(stderr, "game %lld's replay: %s\n", static_cast<long long>(game), fault.what());
            }
            net::post(self->stream.get_executor(), [self, sending, writer, piece, game, offset, size, last] {
                // A file cut short cannot be told in its status, already sent.
                if (piece->empty())
                    return self->sent(200, std::size_t(offset), net::error::operation_aborted, true);
                const std::int64_t next = offset + std::int64_t(piece->size());
                sending->body().data = piece->data();
                sending->body().size = piece->size();
                sending->body().more = next < size;
                self->stream.expires_after(self->settings.bodytime);
                http::async_write(self->stream, *writer, [self, sending, writer, piece, game, next, size,
                                                          last](beast::error_code e, std::size_t) {
                    if (e == http::error::need_buffer)
                        e = {};
                    if (e)
                        return self->sent(200, std::size_t(next), e, last);
                    self->nextpiece(sending, writer, game, next, size, last);
                });
            });
        });
    }

    // One line on stderr and the metrics for each answer; then the next
    // request, unless this was the last.
    void sent(unsigned status, std::size_t bytes, beast::error_code e, bool last)
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - exchange.started).count();
        std::fprintf(stderr, "%s %s %s %s %u %zu %.1fms\n", utcnow().c_str(), exchange.address.c_str(),
                     exchange.method.c_str(), exchange.path.c_str(), status, bytes, seconds * 1000);
        serving.metrics.request(exchange.route, int(status), seconds);
        if (e || last)
            return close();
        readheader();
    }

    // Ends the answers and lets the connection go. What the client still
    // sends (the body of a request refused from its header) is read and let
    // go for a while first: a socket closed with bytes unread is reset, and
    // the reset can overtake the answer on its way to the client.
    void close()
    {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.expires_after(lingertime);
        linger(0);
    }

    void linger(std::size_t drained)
    {
        buffer.consume(buffer.size());
        stream.async_read_some(buffer.prepare(16384), [self = shared_from_this(), drained](beast::error_code e,
                                                                                          std::size_t n) {
            if (!e && drained + n < lingerbytes)
                self->linger(drained + n);
        });
    }

    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    const HttpSettings& settings;
    const Serving serving;
    const std::string peer;
    const ConnectionLimits::Slot slot;
    Exchange exchange;
    std::string prefix; // of the client's address
    std::optional<http::request_parser<http::empty_body>> header;
    std::optional<http::request_parser<http::string_body>> body;
    AddressLimits::Upload upload;
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(net::io_context& io, const HttpSettings& settings, const Serving& serving)
        : io(io), acceptor(io), backoff(io), settings(settings), serving(serving)
    {
        const tcp::endpoint endpoint(net::ip::make_address(settings.address), settings.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(net::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(net::socket_base::max_listen_connections);
        // For the connection taken and let go when descriptors run out.
        acceptor.non_blocking(true);
        spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    ~Listener()
    {
        if (spare >= 0)
            ::close(spare);
    }

    unsigned short port() const { return acceptor.local_endpoint().port(); }

    void accept()
    {
        acceptor.async_accept(net::make_strand(io), [self = shared_from_this()](beast::error_code e, tcp::socket socket) {
            if (!e)
                self->take(std::move(socket));
            if (e == net::error::no_descriptors || e == net::error::no_buffer_space || e == net::error::no_memory ||
                e == beast::errc::too_many_files_open_in_system)
                return self->rest();
            if (self->acceptor.is_open())
                self->accept();
        });
    }

private:
    void take(tcp::socket socket)
    {
        beast::error_code e;
        std::string peer = socket.remote_endpoint(e).address().to_string();
        auto slot = serving.connections.open(settings.trustproxy ? std::string() : addressprefix(peer));
        if (!slot) {
            auto refused = std::make_shared<tcp::socket>(std::move(socket));
            auto busy = std::make_shared<Response>(
                refusal(http::status::service_unavailable, "the server has too many connections open; try again later"));
            busy->set(http::field::retry_after, "5");
            busy->keep_alive(false);
            http::async_write(*refused, *busy, [refused, busy](beast::error_code, std::size_t) {
                beast::error_code ignored;
                refused->shutdown(tcp::socket::shutdown_both, ignored);
            });
            return;
        }
        // Without it each answer on a kept connection waits for the
        // client's delayed acknowledgement, some 40 ms.
        socket.set_option(tcp::no_delay(true), e);
        // The system's own buffer for what a client has yet to read stays
        // small too: grown by the system, a thousand clients that do not
        // read would have it hold gigabytes, and copy them.
        socket.set_option(net::socket_base::send_buffer_size(sendbuffer), e);
        std::make_shared<Session>(std::move(socket), std::move(peer), std::move(slot), settings, serving)->readheader();
    }

    // Out of descriptors: the spare one makes room to take the oldest
    // waiting connection and let it go at once, so that it is told rather
    // than left waiting; then accepting rests a moment, rather than spin on
    // a backlog it cannot take.
    void rest()
    {
        if (spare >= 0) {
            ::close(spare);
            beast::error_code ignored;
            tcp::socket dropped(io);
            acceptor.accept(dropped, ignored);
            dropped.close(ignored);
            spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        backoff.expires_after(std::chrono::milliseconds(100));
        backoff.async_wait([self = shared_from_this()](beast::error_code) {
            if (self->acceptor.is_open())
                self->accept();
        });
    }

    net::io_context& io;
    tcp::acceptor acceptor;
    net::steady_timer backoff;
    const HttpSettings& settings;
    const Serving serving;
    int spare = -1; // a descriptor held for when there are none left
};

} // namespace

unsigned short listen(net::io_context& io, const HttpSettings& settings, const Serving& serving)
{
    const auto listener = std::make_shared<Listener>(io, settings, serving);
    listener->accept();
    return listener->port();
}

std::string forwardedfor(const RequestHeader& header)
{
    std::string_view last;
    const auto [first, end] = header.equal_range("X-Forwarded-For");
    for (auto line = first; line != end; ++line)
        last = line->value();
    last = last.substr(last.rfind(',') + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t'))
        last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t'))
        last.remove_suffix(1);
    return std::string(last);
}

} // namespace hall
