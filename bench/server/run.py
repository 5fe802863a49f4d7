"""The hall of fame server's figures for docs/performance.md, on SQLite and
on PostgreSQL, each holding 1,000,000 verified games under 100,000 names
(written by quillorb_server_fill): the board as JSON and as the page at 64
connections, at the top and at random places all the way down (each page
after a random game, as a client following `next` asks); the first,
uncached, answer of each; /style.css while two clients page at random;
submissions of distinct small games at 16 connections; verification's
speed for one worker against `quillorb --verify`'s and the time from a long
game's 202 to its verdict on an idle server; the server's resident memory.
With BEFORE, the quillorb-server of an earlier build, the same figures of
that server on the same database come first (its deep pages asked one at a
time by offset when it has no `after`), so the two are read side by side.
    python3 bench/server/run.py [BUILD] [SECONDS] [BEFORE]   (build and 10 unless told)
wrk is Debian's (tools/setup --tests installs it), on the same cores."""
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "server"))
from harness import SOURCE, Server, database, fixture, variant  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build"))
seconds = sys.argv[2] if len(sys.argv) > 2 else "10"
before = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
GAMES, NAMES = 1000000, 100000
unlimited = ("--rate", "1000000", "--uploads", "100000", "--queue", "1000000000")


def binary(name):
    """A target of the build, wherever its generator put it."""
    for place in (os.path.join(build, name), os.path.join(build, "server", name)):
        if os.path.exists(place):
            return place
    raise SystemExit("%s is not built in %s" % (name, build))


def wrk(url, connections, *script, **environment):
    out = subprocess.run(["wrk", "-t2", "-c%d" % connections, "-d%ss" % seconds, "--timeout", "60s", "--latency",
                          *script, url], check=True, capture_output=True, text=True, cwd=SOURCE,
                         env=dict(os.environ, FIXTURE=os.path.join(SOURCE, "tests/replays/wave1-dies.qbr"),
                                  GAMES=str(GAMES), **environment)).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", out)
    p99 = float(p99.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[p99.group(2)] if p99 else float("nan")
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    timeouts = re.search(r"timeout (\d+)", out)
    failed = (int(errors.group(1)) if errors else 0) + (int(timeouts.group(1)) if timeouts else 0)
    return rate, p99, ", %d errors or timeouts" % failed if failed else ""


def served(server, path, connections, *script, **environment):
    """wrk's figures, and the server's own CPU time per answer meanwhile,
    which says what an answer costs apart from wrk and whatever else runs."""
    before_cpu = cpu(server)
    rate, p99, errors = wrk(server.url + path, connections, *script, **environment)
    return rate, p99, errors, (cpu(server) - before_cpu) / (rate * float(seconds)) * 1e6


def cpu(server):
    """CPU seconds the server process has used so far."""
    fields = open("/proc/%d/stat" % server.process.pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory(server):
    status = open("/proc/%d/status" % server.process.pid).read()
    return [int(re.search(field + r":\s+(\d+)", status).group(1)) / 1024 for field in ("VmRSS", "VmHWM")]


def timed(url):
    started = time.monotonic()
    with urllib.request.urlopen(url, timeout=600) as answer:
        answer.read()
    return (time.monotonic() - started) * 1000


def randompage(current):
    """A page at a random place: after a random game on this server, at a
    random offset on one that has no `after`."""
    i = random.randrange(GAMES)
    every = random.random() < 0.5
    if current:
        return "/api/v1/scores?after=%d.%d.0%s" % (1000 + (i * 7919) % 100000, i + 1, "&all=1" if every else "")
    return "/api/v1/scores?offset=%d%s" % (i if every else i % NAMES, "&all=1" if every else "")


def reading(server, current):
    """The board's figures, with no worker beside; deep pages by `after` on
    a `current` server, one that has it."""
    for path in ("/api/v1/scores", "/"):
        print("  GET %s first, uncached: %.0f ms" % (path, timed(server.url + path)), flush=True)
    for path in ("/api/v1/scores", "/"):
        rate, p99, errors, each = served(server, path, 64)
        print("  GET %s, 64 connections: %.0f requests/s, p99 %.2f ms%s; %.0f us of the server's CPU each" %
              (path, rate, p99, errors, each), flush=True)
    if current:
        for page, every, what in (("scores", "0", "/api/v1/scores?after="), ("page", "0", "/?after="),
                                  ("offset", "0", "/api/v1/scores?offset= to 10,000"),
                                  ("scores", "1", "/api/v1/scores?all=1&after="),
                                  ("offset", "1", "/api/v1/scores?all=1&offset= to 10,000")):
            rate, p99, errors, each = served(server, "/", 64, "-s", os.path.join(SOURCE, "bench/server/pages.lua"),
                                             PAGE=page, ALL=every)
            print("  GET %s at random places, 64 connections: %.0f requests/s, p99 %.2f ms%s;"
                  " %.0f us of the server's CPU each" % (what, rate, p99, errors, each), flush=True)
    else:
        for path in ("/api/v1/scores?offset=99000", "/api/v1/scores?all=1&offset=999000"):
            print("  GET %s, alone: %.0f ms" % (path, timed(server.url + path)), flush=True)

    # Two clients paging at random while many ask for the style sheet.
    going = [True]

    def pager():
        while going[0]:
            timed(server.url + randompage(current))
    pagers = [threading.Thread(target=pager) for _ in range(2)]
    for p in pagers:
        p.start()
    rate, p99, errors = wrk(server.url + "/style.css", 4)
    going[0] = False
    for p in pagers:
        p.join()
    print("  GET /style.css, 4 connections, while 2 clients page at random: %.0f requests/s, p99 %.2f ms%s" %
          (rate, p99, errors), flush=True)
    rss, peak = memory(server)
    print("  resident memory: %.1f MB (peak %.1f MB)" % (rss, peak), flush=True)


def sending(server):
    rate, p99, errors, each = served(server, "/", 16, "-s", os.path.join(SOURCE, "bench/server/submit.lua"))
    print("  POST /api/v1/games, distinct games, 16 connections: %.0f acknowledged/s, p99 %.2f ms%s;"
          " %.0f us of the server's CPU each" % (rate, p99, errors, each))
    rss, peak = memory(server)
    print("  resident memory after the submissions: %.1f MB (peak %.1f MB)" % (rss, peak), flush=True)


def verification(folder, db):
    """One worker: a long game alone on an idle server, then twenty at once."""
    server = Server(binary("quillorb-server"), folder, db, "--workers", "1", *unlimited).start()
    long = fixture("bonusround")
    frames = 6737
    started = time.monotonic()
    subprocess.run([binary("quillorb"), "--verify", os.path.join(SOURCE, "tests/replays/bonusround.qbr")],
                   check=True, cwd=SOURCE, capture_output=True)
    alone = time.monotonic() - started
    sent = server.send(variant(long, 0), "long")
    started = time.monotonic()
    server.final(sent.json()["id"], 600)
    latency = time.monotonic() - started
    print("  a %d-frame game (%.0f s of play): verdict %.2f s after its 202; quillorb --verify %.2f s;"
          " a 10-minute game at that speed: %.1f s" % (frames, frames / 60, latency, alone, latency * 36000 / frames),
          flush=True)
    ids = [server.send(variant(long, k), "many%d" % k).json()["id"] for k in range(1, 21)]
    started = time.monotonic()
    for game in ids:
        server.final(game, 900)
    spent = time.monotonic() - started
    print("  verification, one worker: 20 games, %d frames in %.1f s: %.0fx real time"
          " (quillorb --verify alone: %.0fx)" % (20 * frames, spent, 20 * frames / 60 / spent, frames / 60 / alone),
          flush=True)
    server.stop()


def measure(kind):
    print("== %s" % kind, flush=True)
    with tempfile.TemporaryDirectory(prefix="quillorb-bench-") as folder:
        db, postgres = database(kind, folder)
        try:
            started = time.monotonic()
            subprocess.run([binary("quillorb_server_fill"), db, str(GAMES), str(NAMES)], check=True)
            print("  %d verified games under %d names written and ranked in %.0f s" %
                  (GAMES, NAMES, time.monotonic() - started), flush=True)
            # Before any game is sent, so that none waits in the queue before these.
            verification(folder, db)
            for label, server_binary in (("before", before), ("now", binary("quillorb-server"))):
                if not server_binary:
                    continue
                print(" -- %s: %s" % (label, server_binary), flush=True)
                started = time.monotonic()
                server = Server(server_binary, folder, db, "--workers", "0", *unlimited).start()
                print("  started in %.1f s" % (time.monotonic() - started), flush=True)
                reading(server, "next" in server.get("/api/v1/scores?limit=1").json())
                sending(server)
                server.stop()
        finally:
            if postgres:
                postgres.stop()


print("== machine: %d cores, load average %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3]))
for kind in ("sqlite", "postgresql"):
    measure(kind)
