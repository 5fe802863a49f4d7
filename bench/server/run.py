"""The hall of fame server's figures for docs/performance.md, on SQLite and
on PostgreSQL, each holding 10,000 verified games (stored straight through
the store by quillorb_server_fill): the board as JSON and as the page at 64
connections, submissions of distinct small files at 16, verification's speed
for one worker against `quillorb --verify`'s, the time from a long game's 202
to its verdict on an idle server, and the server's resident memory.
    python3 bench/server/run.py [BUILD] [SECONDS]      (build and 10 unless told)
wrk is Debian's (tools/setup --tests installs it), on the same cores."""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "server"))
from harness import SOURCE, Server, database, fixture, until, variant  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build"))
seconds = sys.argv[2] if len(sys.argv) > 2 else "10"
server_binary = os.path.join(build, "quillorb-server")
unlimited = ("--rate", "1000000", "--uploads", "100000", "--queue", "1000000000")


def wrk(url, connections, *script):
    out = subprocess.run(["wrk", "-t2", "-c%d" % connections, "-d%ss" % seconds, "--latency", *script, url],
                         check=True, capture_output=True, text=True, cwd=SOURCE,
                         env=dict(os.environ, FIXTURE=os.path.join(SOURCE, "tests/replays/wave1-dies.qbr"))).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", out)
    p99 = float(p99.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[p99.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rate, p99, int(errors.group(1)) if errors else 0


def cpu(server):
    """CPU seconds the server process has used so far."""
    fields = open("/proc/%d/stat" % server.process.pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory(server):
    status = open("/proc/%d/status" % server.process.pid).read()
    return [int(re.search(field + r":\s+(\d+)", status).group(1)) / 1024 for field in ("VmRSS", "VmHWM")]


def measure(kind):
    print("== %s" % kind, flush=True)
    with tempfile.TemporaryDirectory(prefix="quillorb-bench-") as folder:
        db, postgres = database(kind, folder)
        try:
            started = time.monotonic()
            subprocess.run([os.path.join(build, "quillorb_server_fill"), db,
                            os.path.join(SOURCE, "tests/replays/wave1-dies.qbr"), "10000"], check=True)
            print("  10,000 verified games stored in %.0f s" % (time.monotonic() - started))

            # Verification, one worker: a long game alone on an idle server,
            # then twenty at once.
            server = Server(server_binary, folder, db, "--workers", "1", *unlimited).start()
            long = fixture("bonusround")
            frames = 6737
            verify = os.path.join(build, "quillorb")
            started = time.monotonic()
            subprocess.run([verify, "--verify", os.path.join(SOURCE, "tests/replays/bonusround.qbr")], check=True,
                           cwd=SOURCE, capture_output=True)
            alone = time.monotonic() - started
            sent = server.send(variant(long, 0), "long")
            started = time.monotonic()
            server.final(sent.json()["id"], 600)
            latency = time.monotonic() - started
            print("  a %d-frame game (%.0f s of play): verdict %.2f s after its 202; quillorb --verify %.2f s;"
                  " a 10-minute game at that speed: %.1f s" % (frames, frames / 60, latency, alone,
                                                                latency * 36000 / frames), flush=True)
            ids = [server.send(variant(long, k), "many%d" % k).json()["id"] for k in range(1, 21)]
            started = time.monotonic()
            for game in ids:
                server.final(game, 900)
            spent = time.monotonic() - started
            print("  verification, one worker: 20 games, %d frames in %.1f s: %.0fx real time"
                  " (quillorb --verify alone: %.0fx)" % (20 * frames, spent, 20 * frames / 60 / spent,
                                                         frames / 60 / alone), flush=True)
            server.stop()

            # Reading, then sending, with no worker beside.
            server = Server(server_binary, folder, db, "--workers", "0", *unlimited).start()
            # The server's own CPU time per answer says what it costs apart
            # from wrk and whatever else runs on the machine.
            for path in ("/api/v1/scores", "/"):
                before = cpu(server)
                rate, p99, errors = wrk(server.url + path, 64)
                each = (cpu(server) - before) / (rate * float(seconds)) * 1e6
                print("  GET %s, 64 connections: %.0f requests/s, p99 %.2f ms%s; %.0f us of the server's CPU each" %
                      (path, rate, p99, ", %d errors" % errors if errors else "", each), flush=True)
            rss, peak = memory(server)
            print("  resident memory with 10,000 games: %.1f MB (peak %.1f MB)" % (rss, peak))
            before = cpu(server)
            rate, p99, errors = wrk(server.url + "/", 16, "-s", os.path.join(SOURCE, "bench/server/submit.lua"))
            each = (cpu(server) - before) / (rate * float(seconds)) * 1e6
            print("  POST /api/v1/games, distinct files, 16 connections: %.0f acknowledged/s, p99 %.2f ms%s;"
                  " %.0f us of the server's CPU each" % (rate, p99, ", %d not 202" % errors if errors else "", each))
            rss, peak = memory(server)
            print("  resident memory after the submissions: %.1f MB (peak %.1f MB)" % (rss, peak), flush=True)
            server.stop()
        finally:
            if postgres:
                postgres.stop()


print("== machine: %d cores, load average %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3]))
for kind in ("sqlite", "postgresql"):
    measure(kind)
