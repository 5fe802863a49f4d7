// libFuzzer target: bytes read as an HTTP request by the hall of fame's
// server, as a client sends them: the header looked at before the body
// (server/routes.h's admit), then the request answered, with a real SQLite
// store in a temporary folder. Whatever the bytes, the answer must be a
// whole response with a status the API names, never a crash or a throw.
#include <utility>

#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "server/routes.h"

namespace {

hall::Routes& routes()
{
    static const std::string folder = [] {
        char name[] = "/tmp/quillorb-server-fuzz-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    static hall::StorePool pool(folder + "/halloffame.db");
    static hall::Metrics metrics;
    static hall::Ranking ranking(pool);
    static hall::Live live(pool, folder + "/halloffame.db", {}, {}, [] {});
    static hall::Routes routes(pool, ranking,
                               hall::RouteSettings{.largestupload = 1 << 20,
                                                   .submissionsperminute = 1 << 30,
                                                   .uploadsatonce = 1 << 30,
                                                   .queuelimit = 1 << 30,
                                                   .queueshare = 1 << 30,
                                                   .site = folder + "/site"},
                               [] {}, metrics, [] { return std::string(); }, live);
    static const bool removed = std::atexit([] { std::filesystem::remove_all(folder); }) == 0;
    (void)removed;
    return routes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace http = boost::beast::http;
    http::request_parser<http::string_body> parser;
    parser.eager(true);
    parser.body_limit(2 << 20);
    boost::beast::error_code fault;
    parser.put(boost::asio::buffer(data, size), fault);
    if (fault || !parser.is_done())
        return 0;
    const auto& request = parser.get();
    hall::AddressLimits::Upload upload;
    auto response = routes().admit(request.base(), "127.0.0.1", upload);
    if (!response) {
        const hall::Answer answer = routes().handle(request, "127.0.0.1");
        // A replay's file follows its header a piece at a time.
        if (answer.replay && routes().piece(answer.replay->game, 0, answer.replay->size).size() !=
                                 std::size_t(answer.replay->size))
            __builtin_trap();
        response = answer.response;
    }
    static const std::set<int> statuses = {200, 202, 308, 400, 401, 404, 405, 413, 429, 503};
    if (!statuses.count(int(response->result_int())) || response->body().size() != response->payload_size().value_or(~0ull))
        __builtin_trap();
    return 0;
}
