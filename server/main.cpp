// quillorb-server: the hall of fame. It takes games as replay files over
// HTTP, stores them, plays each again in a worker process of its own, and
// shows on its board only the scores whose games came out as recorded.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game/replayfile.h"
#include "server/limits.h"
#include "server/metrics.h"
#include "server/http.h"
#include "server/names.h"
#include "server/ranking.h"
#include "server/reverify.h"
#include "server/workers.h"
#include "server/routes.h"
#include "server/store.h"
#include "server/verifier.h"

namespace assets {
// tests/replays/wave1-dies.qbr, built in (server/CMakeLists.txt).
extern const std::span<const unsigned char> selfcheckreplay;
} // namespace assets

namespace {

constexpr const char* usage =
    "usage: quillorb-server [OPTION]...\n"
    "       quillorb-server backup FILE|restore FILE|reverify [OPTION]...\n"
    "Serves the hall of fame on HTTP: games sent as replay files are played again\n"
    "and shown when they come out as recorded. Stop it with SIGTERM or Ctrl+C.\n"
    "On the database the options name, instead:\n"
    "  backup FILE           copies it into FILE while servers use it (SQLite)\n"
    "  restore FILE          puts the backup FILE in its place (SQLite; servers stopped)\n"
    "  reverify              plays every game played so far again with this build,\n"
    "                        --workers at once, and lists those whose verdict would\n"
    "                        change: exit status 1 if any would, 0 if none\n"
    "  --listen HOST:PORT    where to listen (127.0.0.1:8080; port 0 takes a free one)\n"
    "  --data DIR            the folder of the SQLite database (data)\n"
    "  --db URL              postgresql://... to keep everything in PostgreSQL, or\n"
    "                        the path of the SQLite file (DIR/halloffame.db)\n"
    "  --workers N           games verified at once by this server (1)\n"
    "  --site DIR            the browser build served at /play/ (build-web/site)\n"
    "  --max-upload BYTES    the largest replay file taken (%zu)\n"
    "  --max-frames N        the longest game verified, in frames (216000, an hour)\n"
    "  --verify-seconds N    CPU seconds a verification may take (120)\n"
    "  --lease SECONDS       how long a claimed game waits for a dead worker (60)\n"
    "  --verifier-user NAME  the user games are played as (started as root, the\n"
    "                        server takes nobody unless told; never root itself)\n"
    "  --rate N              games one address may send a minute (30)\n"
    "  --uploads N           uploads one address may have under way (4)\n"
    "  --queue N             games waiting to be verified before 503 (10000)\n"
    "  --queue-share N       of those, the most from one address or name (a tenth)\n"
    "  --live-games N        live games played at once (1000)\n"
    "  --live-share N        of those, the most from one address (8)\n"
    "  --live-tickets N      live games one address or name may ask for a minute (10)\n"
    "  --live-abandoned SECONDS\n"
    "                        a live game without a message for this long is\n"
    "                        ended as abandoned (600)\n"
    "  --connections N       connections open at once (10000)\n"
    "  --connections-per-address N\n"
    "                        connections open at once from one address (256)\n"
    "  --trust-proxy         take clients' addresses from X-Forwarded-For (behind a\n"
    "                        reverse proxy of your own only)\n"
    "  --version             show the server's build: version, compiler, machine\n"
    "  --help                show this text\n";

struct Options {
    hall::HttpSettings http;
    hall::RouteSettings routes;
    hall::LiveSettings livegames;
    hall::VerifierLimits limits;
    std::string data = "data", db, verifieruser;
    int workers = 1, lease = 60;
    bool verifier = false, live = false;
    std::string command, file; // backup, restore or reverify, and its file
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
    o.routes.site = "build-web/site";
    std::optional<long long> share;
    int i = 1;
    if (argc > 1 && (argv[1] == std::string("backup") || argv[1] == std::string("restore") ||
                     argv[1] == std::string("reverify"))) {
        o.command = argv[i++];
        if (o.command != "reverify") {
            if (i >= argc)
                throw std::invalid_argument(o.command + " takes a FILE");
            o.file = argv[i++];
        }
    }
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::printf(usage, hall::defaultupload);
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
        if (option == "--live") {
            o.live = true;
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
        } else if (option == "--verifier-user") {
            o.verifieruser = value;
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
        } else if (option == "--queue-share") {
            share = number(argv[i - 1], value, 1, 1ll << 40);
        } else if (option == "--live-games") {
            o.livegames.playing = number(argv[i - 1], value, 1, 1000000);
        } else if (option == "--live-share") {
            o.livegames.playingshare = number(argv[i - 1], value, 1, 1000000);
        } else if (option == "--live-tickets") {
            o.livegames.ticketsperminute = int(number(argv[i - 1], value, 1, 1000000));
        } else if (option == "--live-abandoned") {
            o.livegames.abandoned = std::chrono::seconds(number(argv[i - 1], value, 10, 86400));
        } else if (option == "--connections") {
            o.http.connections = int(number(argv[i - 1], value, 1, 1000000));
        } else if (option == "--connections-per-address") {
            o.http.peraddress = int(number(argv[i - 1], value, 1, 1000000));
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    if (o.db.empty())
        o.db = (std::filesystem::path(o.data) / "halloffame.db").string();
    o.routes.queueshare = share.value_or(std::max<long long>(1, o.routes.queuelimit / 10));
    return o;
}

// Every descriptor the system lets this process have: each connection holds one.
void morefiles()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Plays the game built into the server with this build on this CPU: a build
// that does not play it as recorded would refuse honest games, and is never
// ready. Empty when it played as recorded, or why not.
std::string selfcheck(const hall::VerifierLimits& limits, const std::atomic<bool>& stopping)
{
    const std::vector<std::uint8_t> game(assets::selfcheckreplay.begin(), assets::selfcheckreplay.end());
    // A worker process the system could not start yet (no descriptor, no
    // process) is the machine's passing fault, not the build's: try again.
    for (int tries = 1;; ++tries) {
        const auto outcome = hall::verify(0, game, limits, 60, [] { return true; }, stopping);
        if (outcome.ending == hall::Outcome::played && outcome.verdict.verified)
            return "";
        if (outcome.ending == hall::Outcome::played)
            return "this build refused its own test game (" + outcome.verdict.reason + "): it would refuse honest games";
        if (tries == 30 || stopping)
            return "this build could not play its own test game: " + outcome.fault;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// The user the verifiers run as, taken into `limits`: a server started as
// root plays no game as root.
void verifieruser(const std::string& asked, hall::VerifierLimits& limits)
{
    const bool root = geteuid() == 0;
    if (asked.empty() && !root)
        return;
    const std::string name = asked.empty() ? "nobody" : asked;
    const passwd* user = getpwnam(name.c_str());
    if (!user)
        throw std::invalid_argument("there is no user " + name + " to play games as: name one with --verifier-user");
    if (user->pw_uid == 0)
        throw std::invalid_argument("games are never played as root: name another user with --verifier-user");
    if (!root && user->pw_uid != geteuid())
        throw std::invalid_argument("--verifier-user " + name + " needs the server started as root");
    if (!root)
        return;
    limits.uid = int(user->pw_uid);
    limits.gid = int(user->pw_gid);
    std::fprintf(stderr, "quillorb-server: games are played as %s\n", name.c_str());
}

// backup, restore or reverify: the exit status.
int operate(Options o)
{
    if (o.command == "backup") {
        hall::backup(o.db, o.file);
        std::fprintf(stderr, "quillorb-server: %s copied into %s\n", o.db.c_str(), o.file.c_str());
        return 0;
    }
    if (o.command == "restore") {
        hall::restore(o.db, o.file);
        std::fprintf(stderr, "quillorb-server: %s restored from %s\n", o.db.c_str(), o.file.c_str());
        return 0;
    }
    verifieruser(o.verifieruser, o.limits);
    hall::StorePool pool(o.db);
    return hall::reverify(pool, o.limits, o.workers) ? 1 : 0;
}

int serve(Options o)
{
    morefiles();
    verifieruser(o.verifieruser, o.limits);
    const bool sqlite = !o.db.starts_with("postgres");
    if (sqlite && !std::filesystem::path(o.db).parent_path().empty())
        std::filesystem::create_directories(std::filesystem::path(o.db).parent_path());
    hall::StorePool pool(o.db);
    // The schema is made, or the database's complaint is heard, before
    // anything is served; names kept under an older rule get their skeletons.
    if (const auto rekeyed = pool.take()->rekey(hall::skeleton))
        std::fprintf(stderr, "quillorb-server: %lld names keyed by their skeletons\n", static_cast<long long>(rekeyed));
    hall::Metrics metrics;
    hall::Ranking ranking(pool);
    hall::Workers workers(pool, ranking, o.limits, o.lease, metrics);
    std::mutex checking;
    std::optional<std::string> checked; // under `checking`, once played
    const auto unready = [&]() -> std::string {
        {
            std::lock_guard hold(checking);
            if (!checked)
                return "the server is still playing its own test game";
            if (!checked->empty())
                return *checked;
        }
        if (workers.alive() < o.workers)
            return "a verification worker has stopped";
        return "";
    };
    std::atomic<bool> stopping{false}; // the test game is cut short when the server stops
    std::thread check([&] {
        std::string result = selfcheck(o.limits, stopping);
        if (!result.empty())
            std::fprintf(stderr, "quillorb-server: %s\n", result.c_str());
        std::lock_guard hold(checking);
        checked = std::move(result);
    });
    hall::Live live(pool, o.db, o.livegames, o.limits, [&] { workers.wake(); });
    hall::Routes routes(pool, ranking, o.routes, [&] { workers.wake(); }, metrics, unready, live);
    hall::ConnectionLimits connections(o.http.connections, o.http.trustproxy ? o.http.connections : o.http.peraddress);

    // Enough threads waiting on commits at once for the database to make one
    // disk write of many (PostgreSQL's group commit); reads wait here too,
    // never on the connections' threads.
    boost::asio::thread_pool waiting(16);
    boost::asio::io_context io;
    const unsigned short port = hall::listen(io, o.http, hall::Serving{routes, waiting, connections, metrics, live});
    boost::asio::signal_set stop(io, SIGINT, SIGTERM);
    stop.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    workers.start(o.workers);
    std::fprintf(stderr, "quillorb-server: serving the hall of fame on http://%s:%u/ (%s)\n", o.http.address.c_str(),
                 unsigned(port), sqlite ? o.db.c_str() : "PostgreSQL");
    if (!std::filesystem::is_regular_file(o.routes.site / "index.html"))
        std::fprintf(stderr, "quillorb-server: no browser build in %s: /play/ is not served (tools/setup --web makes it)\n",
                     o.routes.site.c_str());

    // A throw that escapes a handler costs that one connection: the thread
    // goes on serving the others.
    const auto run = [&] {
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception& fault) {
                std::fprintf(stderr, "quillorb-server: %s\n", fault.what());
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < std::min(4u, std::max(1u, std::thread::hardware_concurrency())); ++i)
        threads.emplace_back(run);
    run();
    for (auto& thread : threads)
        thread.join();
    waiting.join();
    live.stop();
    stopping = true;
    check.join();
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
        if (options.verifier) {
            // Out at once, straight to the kernel: the system call filter
            // lets no exit handler work, nor the leak checker of a
            // sanitizer build, which starts threads.
            const int status = options.live ? hall::runliveverifier(options.limits) : hall::runverifier(options.limits);
            std::fflush(nullptr);
            syscall(SYS_exit_group, status);
        }
        // A client gone mid-answer, or a worker process gone mid-file, must
        // not end the server.
        std::signal(SIGPIPE, SIG_IGN);
        if (!options.command.empty())
            return operate(options);
        return serve(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillorb-server: %s\n", e.what());
        return 2;
    }
}
