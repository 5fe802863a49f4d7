// Boost 1.74's asio/awaitable.hpp needs std::exchange without including it.
#include <utility>

#include "server/livesocket.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <deque>
#include <memory>
#include <string>

namespace hall {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;
namespace http = beast::http;
using nlohmann::json;

// A message is read this much at a time, so that one larger than any a game
// sends is refused before it is read whole.
constexpr std::size_t readpiece = 16384;

class PlayerSocket final : public Connection, public std::enable_shared_from_this<PlayerSocket> {
public:
    PlayerSocket(beast::tcp_stream stream, http::request<http::empty_body> upgrade, ConnectionLimits::Slot slot,
                 std::int64_t id, Live& live, net::thread_pool& waiting)
        : ws(std::move(stream)), upgrade(std::move(upgrade)), slot(std::move(slot)), id(id), live(live),
          waiting(waiting)
    {
    }

    void start()
    {
        // The WebSocket keeps its own time: the handshakes' and a silence's,
        // which its pings tell from a player who is still there.
        beast::get_lowest_layer(ws).expires_never();
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.idle_timeout = std::chrono::seconds(60);
        timeouts.keep_alive_pings = true;
        ws.set_option(timeouts);
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& r) { r.set(http::field::server, "quillorb-server"); }));
        ws.async_accept(upgrade, [self = shared_from_this()](beast::error_code e) {
            if (e)
                return self->gone();
            self->read();
        });
    }

    void send(std::string text) override
    {
        net::post(ws.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
            self->outbox.push_back(std::move(text));
            self->flush();
        });
    }

    void close(int code, const std::string& sentence) override
    {
        net::post(ws.get_executor(), [self = shared_from_this(), code, sentence] { self->refuse(code, sentence); });
    }

private:
    void read()
    {
        ws.async_read_some(incoming, readpiece,
                           [self = shared_from_this()](beast::error_code e, std::size_t) { self->onread(e); });
    }

    void onread(beast::error_code e)
    {
        if (e)
            return gone();
        if (incoming.size() > live::largestmessage)
            return refuse(closes::toobig, "a message is larger than the " + std::to_string(live::largestmessage) +
                                              " bytes of any a game sends");
        if (!ws.is_message_done())
            return read();
        if (!joined)
            return join();
        if (ws.got_text())
            return refuse(closes::policy, "after the key, a game's messages are binary");
        const auto data = incoming.cdata();
        const auto refused =
            live.take(id, shared_from_this(), {static_cast<const std::uint8_t*>(data.data()), data.size()});
        incoming.clear();
        if (refused)
            return refuse(refused->code, refused->sentence);
        read();
    }

    // The first message: {"key": KEY}, as text.
    void join()
    {
        const auto key = json::parse(beast::buffers_to_string(incoming.cdata()), nullptr, false);
        incoming.clear();
        if (!ws.got_text() || !key.is_object() || !key.contains("key") || !key["key"].is_string())
            return refuse(closes::policy, "the first message is the name's key, as text: {\"key\": KEY}");
        net::post(waiting, [self = shared_from_this(), key = key["key"].get<std::string>()] {
            std::optional<Live::Refusal> refused;
            try {
                refused = self->live.join(self->id, key, self);
            } catch (const std::exception& fault) {
                std::fprintf(stderr, "live game %lld: %s\n", static_cast<long long>(self->id), fault.what());
                refused = Live::Refusal{closes::later, "the server cannot take the game now; try again later"};
            }
            net::post(self->ws.get_executor(), [self, refused] {
                if (refused)
                    return self->refuse(refused->code, refused->sentence);
                self->joined = true;
                self->read();
            });
        });
    }

    // Sends {"error": sentence} (none for a normal close) and closes.
    void refuse(int code, const std::string& sentence)
    {
        if (closing)
            return;
        closing = code;
        reason = sentence.substr(0, 120);
        if (!sentence.empty())
            outbox.push_back(json{{"error", sentence}}.dump());
        flush();
    }

    void flush()
    {
        if (writing || closed)
            return;
        if (outbox.empty()) {
            if (closing) {
                closed = true;
                ws.async_close(websocket::close_reason(websocket::close_code(closing), reason),
                               [self = shared_from_this()](beast::error_code) { self->gone(); });
            }
            return;
        }
        writing = true;
        ws.text(true);
        ws.async_write(net::buffer(outbox.front()), [self = shared_from_this()](beast::error_code e, std::size_t) {
            self->writing = false;
            self->outbox.pop_front();
            if (e) {
                self->closed = true;
                return self->gone();
            }
            self->flush();
        });
    }

    void gone()
    {
        if (left)
            return;
        left = true;
        live.leave(id, this);
    }

    websocket::stream<beast::tcp_stream> ws;
    const http::request<http::empty_body> upgrade;
    beast::flat_buffer incoming;
    const ConnectionLimits::Slot slot;
    const std::int64_t id;
    Live& live;
    net::thread_pool& waiting;
    std::deque<std::string> outbox;
    std::string reason; // of the close
    int closing = 0;    // the close's code, once asked for
    bool joined = false, writing = false, closed = false, left = false;
};

} // namespace

std::optional<std::int64_t> livestreampath(std::string_view path)
{
    constexpr std::string_view head = "/api/v1/live/", tail = "/stream";
    if (!path.starts_with(head) || !path.ends_with(tail) || path.size() <= head.size() + tail.size())
        return std::nullopt;
    const auto digits = path.substr(head.size(), path.size() - head.size() - tail.size());
    std::int64_t id = 0;
    const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (fault != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return id;
}

void streamlive(beast::tcp_stream stream, http::request<http::empty_body> upgrade, ConnectionLimits::Slot slot,
                std::int64_t id, Live& live, net::thread_pool& waiting)
{
    std::make_shared<PlayerSocket>(std::move(stream), std::move(upgrade), std::move(slot), id, live, waiting)->start();
}

} // namespace hall
