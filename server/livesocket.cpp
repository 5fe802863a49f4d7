// Boost 1.74's asio/awaitable.hpp needs std::exchange without including it.
#include <utility>

#include "server/livesocket.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <deque>
#include <functional>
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

// One WebSocket of a live game, a player's or a watcher's. Its queue and flags are touched only by
// handlers on the stream's executor: send() and close() post there, and join() posts its result
// back from the pool. Each pending handler holds a shared_ptr, so the object lives while an
// operation is under way.
class LiveSocket final : public Connection, public std::enable_shared_from_this<LiveSocket> {
public:
    LiveSocket(beast::tcp_stream stream, http::request<http::empty_body> upgrade, ConnectionLimits::Slot slot,
               LivePath path, Live& live, net::thread_pool& waiting)
        : ws(std::move(stream)), upgrade(std::move(upgrade)), slot(std::move(slot)), id(path.id),
          watching(path.watching), live(live), waiting(waiting)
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
            if (self->watching)
                return self->join([self] { return self->live.watch(self->id, self); });
            self->read();
        });
    }

    void send(std::string text) override
    {
        net::post(ws.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
            self->outbox.push_back({std::move(text), nullptr, false});
            self->flush();
        });
    }

    void send(Kept message, bool backlog) override
    {
        net::post(ws.get_executor(), [self = shared_from_this(), message = std::move(message), backlog]() mutable {
            if (self->closing)
                return;
            // The backlog is not counted, so that a watcher who comes late to a long game is not
            // refused for its length. With 60000 bytes unsent, a new message of 6000 makes 66000,
            // over the 65536 of `watcherqueue`, and the watcher is let go; exactly 65536 still
            // passes.
            if (!backlog)
                self->unsent += message->size();
            self->outbox.push_back({"", std::move(message), !backlog});
            if (self->unsent <= watcherqueue)
                return self->flush();
            // What it has not read is let go, but for the message being written.
            self->outbox.erase(self->outbox.begin() + (self->writing ? 1 : 0), self->outbox.end());
            // The message being written had to stay in front: async_write() reads its bytes and
            // its handler pops it. `unsent` still counts the erased ones, but with `closing` set
            // further game messages are dropped above.
            self->refuse(closes::policy, "too slow: the watcher read too little of the game");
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
        // Checked for each piece, before the message is complete, so `incoming` holds at most
        // `largestmessage` and one piece of 16384 bytes.
        if (incoming.size() > live::largestmessage)
            return refuse(closes::toobig, "a message is larger than the " + std::to_string(live::largestmessage) +
                                              " bytes of any a game sends");
        if (!ws.is_message_done())
            return read();
        // A watcher is read from all the same, because Beast answers pings and notices a close
        // only while a read is under way.
        if (watching)
            return refuse(closes::policy, "a watcher sends nothing");
        if (!joined)
            return key();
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

    // The player's first message: {"key": KEY}, as text.
    void key()
    {
        const auto key = json::parse(beast::buffers_to_string(incoming.cdata()), nullptr, false);
        incoming.clear();
        // Malformed JSON does not throw here but gives a discarded value, which is no object.
        // contains() must come before key["key"], as reading a missing name from a const object is
        // undefined.
        if (!ws.got_text() || !key.is_object() || !key.contains("key") || !key["key"].is_string())
            return refuse(closes::policy, "the first message is the name's key, as text: {\"key\": KEY}");
        join([self = shared_from_this(), key = key["key"].get<std::string>()] {
            return self->live.join(self->id, key, self);
        });
    }

    // Joins the game on the waiting pool, then reads what comes next.
    void join(std::function<std::optional<Live::Refusal>()> joining)
    {
        net::post(waiting, [self = shared_from_this(), joining = std::move(joining)] {
            std::optional<Live::Refusal> refused;
            try {
                refused = joining();
            } catch (const std::exception& fault) {
                std::fprintf(stderr, "live game %lld: %s\n", static_cast<long long>(self->id), fault.what());
                refused = Live::Refusal{closes::later, "the server cannot take the game now; try again later"};
            }
            // `joined` and the queue belong to the executor, so the result goes back there. No
            // read runs between the key and this point: a message the player sends early is first
            // seen with `joined` set.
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
        // The code is also the flag that a close is due, so it must not be 0.
        closing = code;
        // A close frame carries at most 125 bytes, 2 of them the code, which leaves 123 for the
        // reason; the whole sentence goes in the error message.
        reason = sentence.substr(0, 120);
        if (!sentence.empty())
            outbox.push_back({json{{"error", sentence}}.dump(), nullptr, false});
        flush();
    }

    // Starts the next write, or the close once all that was queued has gone out, the error
    // included. Each write's handler calls it again, which keeps writes one at a time, as Beast
    // requires; `closed` is set before async_close() so that no write starts after it.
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
        // The reference and the buffer stay good while more is queued, since push_back() on a
        // deque does not move its elements.
        const Out& out = outbox.front();
        ws.text(!out.binary);
        const auto bytes = out.binary ? net::buffer(*out.binary) : net::buffer(out.text);
        ws.async_write(bytes, [self = shared_from_this()](beast::error_code e, std::size_t) {
            self->writing = false;
            if (self->outbox.front().counted)
                self->unsent -= self->outbox.front().binary->size();
            self->outbox.pop_front();
            if (e) {
                self->closed = true;
                return self->gone();
            }
            self->flush();
        });
    }

    // A failed read, a failed write and the end of a close may each come here; `left` lets only
    // the first call leave(). A failed handshake does too, so leave() also gets connections that
    // never joined.
    void gone()
    {
        if (left)
            return;
        left = true;
        live.leave(id, this);
    }

    // A message to send: text, or a message of the game (`counted` in
    // `unsent` unless it was kept before the watcher came).
    struct Out {
        std::string text;
        Kept binary;
        bool counted = false;
    };

    websocket::stream<beast::tcp_stream> ws;
    const http::request<http::empty_body> upgrade;
    beast::flat_buffer incoming;
    const ConnectionLimits::Slot slot;
    const std::int64_t id;
    const bool watching;
    Live& live;
    net::thread_pool& waiting;
    std::deque<Out> outbox;
    std::size_t unsent = 0; // bytes of the game's messages counted and not yet written
    std::string reason; // of the close
    int closing = 0;    // the close's code, once asked for
    bool joined = false, writing = false, closed = false, left = false;
};

} // namespace

std::optional<LivePath> livepath(std::string_view path)
{
    constexpr std::string_view head = "/api/v1/live/";
    const bool watching = path.ends_with("/watch");
    const std::size_t tail = watching ? 6 : 7;
    // The length is compared before the subtraction below, which would wrap for
    // "/api/v1/live/watch": 18 characters, where head and tail alone take 13 and 6. For
    // "/api/v1/live/42/watch", 21 long, two are left: "42".
    if (!path.starts_with(head) || !(watching || path.ends_with("/stream")) || path.size() <= head.size() + tail)
        return std::nullopt;
    const auto digits = path.substr(head.size(), path.size() - head.size() - tail);
    LivePath found{0, watching};
    // from_chars() fails on a number too large for 64 bits and stops at the first character that
    // is no digit, so "42x" leaves `end` short and is refused.
    const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), found.id);
    if (digits.empty() || fault != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return found;
}

void streamlive(beast::tcp_stream stream, http::request<http::empty_body> upgrade, ConnectionLimits::Slot slot,
                LivePath path, Live& live, net::thread_pool& waiting)
{
    // start() uses shared_from_this(), so a shared_ptr must own the object before it is called.
    std::make_shared<LiveSocket>(std::move(stream), std::move(upgrade), std::move(slot), path, live, waiting)->start();
}

} // namespace hall
