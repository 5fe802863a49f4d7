// quillorb-server: the hall of fame. It takes games as replay files over
// HTTP, stores them, plays each again in a worker process of its own, and
// shows on its board only the scores whose games came out as recorded.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game/replayfile.h"
#include "server/http.h"
#include "server/queue.h"
#include "server/routes.h"
#include "server/store.h"
#include "server/verifier.h"

namespace {

constexpr const char* usage =
    "usage: quillorb-server [OPTION]...\n"
    "Serves the hall of fame on HTTP: games sent as replay files are played again\n"
    "and shown when they come out as recorded. Stop it with SIGTERM or Ctrl+C.\n"
    "  --listen HOST:PORT    where to listen (127.0.0.1:8080; port 0 takes a free one)\n"
    "  --data DIR            the folder of the SQLite database (data)\n"
    "  --db URL              postgresql://... to keep everything in PostgreSQL, or\n"
    "                        the path of the SQLite file (DIR/halloffame.db)\n"
    "  --workers N           games verified at once by this server (1)\n"
    "  --site DIR            the browser build served at /play/ (build-web/site)\n"
    "  --max-upload BYTES    the largest replay file taken (4194304)\n"
    "  --max-frames N        the longest game verified, in frames (216000, an hour)\n"
    "  --verify-seconds N    CPU seconds a verification may take (120)\n"
    "  --lease SECONDS       how long a claimed game waits for a dead worker (60)\n"
    "  --rate N              games one address may send a minute (30)\n"
    "  --uploads N           uploads one address may have under way (4)\n"
    "  --queue N             games waiting to be verified before 503 (10000)\n"
    "  --trust-proxy         take clients' addresses from X-Forwarded-For (behind a\n"
    "                        reverse proxy of your own only)\n"
    "  --version             show the server's build: version, compiler, machine\n"
    "  --help                show this text\n";

struct Options {
    hall::HttpSettings http;
    hall::RouteSettings routes;
    hall::VerifierLimits limits;
    std::string data = "data", db;
    int workers = 1, lease = 60;
    bool verifier = false;
};

long long number(const char* option, const char* text, long long least, long long most)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno || *end || end == text || value < least || value > most)
        throw std::invalid_argument(std::string(option) + " takes a number from " + std::to_string(least) + " to " +
                                    std::to_string(most));
    return value;
}

Options parse(int argc, char** argv)
{
    Options o;
    o.routes.largestupload = 4 << 20;
    o.routes.site = "build-web/site";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (option == "--version") {
            // The build's identity: the games it verifies are the games this build plays.
            std::printf("quillorb-server: %s\n", buildidentity().c_str());
            std::exit(0);
        }
        if (option == "--verifier") {
            o.verifier = true;
            continue;
        }
        if (option == "--trust-proxy") {
            o.http.trustproxy = true;
            continue;
        }
        if (i + 1 >= argc)
            throw std::invalid_argument("unknown option or missing value: " + option);
        const char* value = argv[++i];
        if (option == "--listen") {
            const std::string where = value;
            const auto colon = where.rfind(':');
            if (colon == std::string::npos)
                throw std::invalid_argument("--listen takes HOST:PORT");
            o.http.address = where.substr(0, colon);
            o.http.port = static_cast<unsigned short>(number("--listen's port", where.c_str() + colon + 1, 0, 65535));
        } else if (option == "--data") {
            o.data = value;
        } else if (option == "--db") {
            o.db = value;
        } else if (option == "--site") {
            o.routes.site = value;
        } else if (option == "--workers") {
            o.workers = int(number(argv[i - 1], value, 0, 256));
        } else if (option == "--max-upload") {
            o.routes.largestupload = std::size_t(number(argv[i - 1], value, 1024, largestreplay));
        } else if (option == "--max-frames") {
            o.limits.frames = number(argv[i - 1], value, 60, 1ll << 40);
        } else if (option == "--verify-seconds") {
            o.limits.cpuseconds = int(number(argv[i - 1], value, 1, 86400));
        } else if (option == "--lease") {
            o.lease = int(number(argv[i - 1], value, 3, 86400));
        } else if (option == "--rate") {
            o.routes.submissionsperminute = int(number(argv[i - 1], value, 1, 1000000));
        } else if (option == "--uploads") {
            o.routes.uploadsatonce = int(number(argv[i - 1], value, 1, 100000));
        } else if (option == "--queue") {
            o.routes.queuelimit = number(argv[i - 1], value, 1, 1ll << 40);
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    if (o.db.empty())
        o.db = (std::filesystem::path(o.data) / "halloffame.db").string();
    return o;
}

int serve(const Options& o)
{
    const bool sqlite = !o.db.starts_with("postgres");
    if (sqlite && !std::filesystem::path(o.db).parent_path().empty())
        std::filesystem::create_directories(std::filesystem::path(o.db).parent_path());
    hall::StorePool pool(o.db);
    pool.take(); // the schema is made, or the database's complaint is heard, before anything is served
    hall::Workers workers(pool, o.limits, o.lease);
    hall::Routes routes(pool, o.routes, [&] { workers.wake(); });

    boost::asio::io_context io;
    // Enough threads waiting on commits at once for the database to make one
    // disk write of many (PostgreSQL's group commit).
    boost::asio::thread_pool waiting(16);
    const unsigned short port = hall::listen(io, o.http, routes, waiting);
    boost::asio::signal_set stop(io, SIGINT, SIGTERM);
    stop.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    workers.start(o.workers);
    std::fprintf(stderr, "quillorb-server: serving the hall of fame on http://%s:%u/ (%s)\n", o.http.address.c_str(),
                 unsigned(port), sqlite ? o.db.c_str() : "PostgreSQL");
    if (!std::filesystem::is_regular_file(o.routes.site / "index.html"))
        std::fprintf(stderr, "quillorb-server: no browser build in %s: /play/ is not served (tools/setup --web makes it)\n",
                     o.routes.site.c_str());

    std::vector<std::thread> threads;
    for (unsigned i = 1; i < std::min(4u, std::max(1u, std::thread::hardware_concurrency())); ++i)
        threads.emplace_back([&] { io.run(); });
    io.run();
    for (auto& thread : threads)
        thread.join();
    waiting.join();
    // The games being played go back to the queue for the next start.
    workers.stop();
    std::fprintf(stderr, "quillorb-server: stopped\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = parse(argc, argv);
        if (options.verifier)
            return hall::runverifier(options.limits);
        // A client gone mid-answer, or a worker process gone mid-file, must
        // not end the server.
        std::signal(SIGPIPE, SIG_IGN);
        return serve(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillorb-server: %s\n", e.what());
        return 2;
    }
}
