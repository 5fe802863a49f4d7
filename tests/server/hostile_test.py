"""The hall of fame's server tried as a hostile client would, through real
HTTP on loopback against the real quillorb-server and a real database.
    python3 tests/server/hostile_test.py SERVER sqlite|postgresql SCENARIO
SCENARIO: bodies (bodies no request may bring), failures (a database that
breaks mid-run), replays (a thousand clients that ask for a large file and
never read it), descriptors (more connections than the server may open),
addresses (prefixes, X-Forwarded-For, connections from one address,
uploads from everyone at once), shares (one client fills only its
own share of the queue), fulldisk (a database on a full disk), operating
(health, readiness, metrics and the log)."""
import concurrent.futures
import os
import re
import resource
import socket
import sqlite3
import subprocess
import sys
import time

from harness import Server, fixture, request, run, until, variant
from server_test import check, raw

MB = 1 << 20


def port(server):
    return int(server.url.rsplit(":", 1)[1])


def resident(server):
    """The server's resident memory in bytes, from /proc."""
    with open("/proc/%d/status" % server.process.pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) * 1024


def cputime(server):
    """The server's CPU seconds so far (its threads' and its children's that ended)."""
    with open("/proc/%d/stat" % server.process.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(t) for t in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def alive(server):
    answer = server.get("/healthz")
    check(server.process.poll() is None and answer.status == 200, "the server is alive")


def sendfrom(server, replay, name, address):
    """A game sent through a trusted proxy that names `address` as the client."""
    return request(server.url + "/api/v1/games?name=" + name, "POST", replay,
                   {"Content-Type": "application/octet-stream", "X-Forwarded-For": address})


def bodies(binary, folder, db, postgres):
    """No request may make the server read or make room for a body it takes no
    body in: refused from its header, and the server goes on."""
    server = Server(binary, folder, db, "--workers", "0").start()
    before = resident(server)
    # Lengths no memory holds, on requests that take no body: 413 at once.
    for method in ["GET", "HEAD", "DELETE"]:
        answer = raw(server, "%s / HTTP/1.1\r\nHost: x\r\nContent-Length: 30000000000\r\n\r\nx" % method)
        check(answer.startswith(b"HTTP/1.1 413"), "%s with 30 GB gives %s" % (method, answer[:40]))
        alive(server)
    # 200 MB bodies: answered before they are read, and not held.
    for method in ["GET", "PUT", "OPTIONS"]:
        with socket.create_connection(("127.0.0.1", port(server)), timeout=60) as s:
            s.sendall(b"%s /api/v1/scores HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % (method.encode(), 200 * MB))
            sent, answer = 0, b""
            s.settimeout(0.05)
            while sent < 200 * MB and not answer:
                try:
                    s.sendall(b"\0" * 65536)
                    sent += 65536
                except OSError:
                    break
                try:
                    answer = s.recv(65536)
                except socket.timeout:
                    pass
            s.settimeout(60)
            while not answer:
                answer = s.recv(65536)
            check(answer.startswith(b"HTTP/1.1 413") and b'"error"' in answer, "%s with 200 MB gives %s" % (method, answer[:40]))
            check(sent < 100 * MB, "%s: %d MB of the body were taken before the answer" % (method, sent // MB))
    # A file refused from its header and sent all the same: the client reads
    # its answer whole, never a reset of the connection.
    with socket.create_connection(("127.0.0.1", port(server)), timeout=60) as s:
        s.sendall(b"POST /api/v1/games?name=Eager HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % (5 * MB))
        s.sendall(b"\0" * (5 * MB))
        answer = s.recv(65536)
        check(answer.startswith(b"HTTP/1.1 413"), "a refused upload sent whole gives %s" % answer[:40])
    # A chunked body where none belongs is cut off at its first chunk.
    answer = raw(server, "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n%s\r\n0\r\n\r\n" % ("a" * 16))
    check(answer.startswith(b"HTTP/1.1 413"), answer[:40])
    check(resident(server) - before < 64 * MB, "resident memory grew %d MB" % ((resident(server) - before) // MB))
    alive(server)
    server.stop()


def failures(binary, folder, db, postgres):
    """A database that fails under a running server: each request it fails is
    answered 500 with a JSON error and logged, and the server goes on. SQLite
    locked by another program past the wait for it; PostgreSQL stopped, when
    /readyz says so too."""
    server = Server(binary, folder, db, "--workers", "0").start()
    check(server.get("/api/v1/scores").status == 200, "the board answers")
    if postgres:
        postgres._run("pg_ctl", "-D", postgres.data, "-m", "immediate", "-w", "stop")
        for path in ["/api/v1/scores?all=1&limit=7", "/api/v1/games/1", "/api/v1/players/nobody"]:
            answer = server.get(path)
            check(answer.status == 500 and answer.json()["error"], "%s gives %d %s" % (path, answer.status, answer.body))
            alive(server)
        check(server.get("/readyz").status == 503, "a server without its database is not ready")
        check("GET /api/v1/scores: PostgreSQL" in server.log(), "the failure is logged")
        # The ranking is kept in memory: its board still answers, and its
        # refresh that fails each second is told once.
        check(server.get("/api/v1/scores?limit=7").status == 200, "the board answers from memory")
        time.sleep(2.5)
        check(server.log().count("the ranking could not be read") == 1, server.log())
        # Started again with the options it had, it is used again.
        postgres._run("pg_ctl", "-D", postgres.data, "-l", os.path.join(postgres.folder, "log"), "-w", "restart")
        until(lambda: server.get("/readyz").status == 200, 60, "the server to be ready again")
        until(lambda: "the ranking is read again" in server.log(), 10, "the ranking to be read again")
    else:
        locker = sqlite3.connect(db, isolation_level=None)
        locker.execute("BEGIN EXCLUSIVE")
        with concurrent.futures.ThreadPoolExecutor(1) as waiting:
            sending = waiting.submit(server.send, fixture("wave1-dies"), "Locked")
            time.sleep(1)
            # The connections' threads answer while the store waits.
            alive(server)
            answer = sending.result()
        locker.execute("ROLLBACK")
        locker.close()
        check(answer.status == 500 and answer.json()["error"], "a locked database gives %d %s" % (answer.status, answer.body))
        check("POST /api/v1/games: SQLite: database is locked" in server.log(), "the failure is logged")
        check(server.send(fixture("wave1-dies"), "Unlocked").status == 202, "taken once the lock has gone")
    check(server.get("/style.css").status == 200, "what needs no database is answered")
    server.stop()


def bigreplay(db, postgres, size):
    """A game whose replay file is `size` bytes, stored straight into the database
    (no real game is that long): its id and its bytes."""
    block = bytes(range(256)) * 16
    data = (block * (size // len(block) + 1))[:size]
    columns = "INSERT INTO games (player, sha256, build, score, frames, submitted, status, replay) "
    if postgres:
        postgres._run("psql", "-h", "127.0.0.1", "-p", str(postgres.port), "-U", "postgres", "-c",
                      columns + "VALUES (1, 'big', 'big', 0, 0, 0, 'refused', "
                      "decode(repeat('%s', %d), 'hex'))" % (block.hex(), size // len(block)))
        data = block * (size // len(block))
    else:
        with sqlite3.connect(db) as c:
            c.execute(columns + "VALUES (1, 'big', 'big', 0, 0, 0, 'refused', ?)", (data,))
    return data


def replays(binary, folder, db, postgres):
    """1,000 clients ask for a 4 MB replay and never read: each holds one piece
    of it in the server, which answers the others meanwhile."""
    resource.setrlimit(resource.RLIMIT_NOFILE, (4096, max(4096, resource.getrlimit(resource.RLIMIT_NOFILE)[1])))
    server = Server(binary, folder, db, "--workers", "0", "--connections-per-address", "2000").start()
    check(server.send(fixture("wave1-dies"), "Owner").status == 202, "a first player")
    data = bigreplay(db, postgres, 4 * MB)
    game = next(g["id"] for g in server.get("/api/v1/players/Owner").json()["games"] if g["build"] == "big")
    whole = server.get("/api/v1/games/%d/replay" % game)
    check(whole.status == 200 and whole.body == data, "the file comes back whole, %d bytes" % len(whole.body))

    before = resident(server)
    clients = []
    for _ in range(1000):
        s = socket.create_connection(("127.0.0.1", port(server)), timeout=60)
        s.sendall(b"GET /api/v1/games/%d/replay HTTP/1.1\r\nHost: x\r\n\r\n" % game)
        clients.append(s)
    time.sleep(5)
    started = time.monotonic()
    page = server.get("/")
    waited = time.monotonic() - started
    held = resident(server)
    print("resident memory %.1f MB before, %.1f MB with 1,000 readers that do not read; / in %.0f ms" %
          (before / MB, held / MB, waited * 1000))
    check(page.status == 200 and waited < 5, "/ gives %d in %.1f s" % (page.status, waited))
    check(held < 128 * MB, "resident memory %.1f MB" % (held / MB))
    for s in clients:
        s.close()
    alive(server)
    server.stop()


def descriptors(binary, folder, db, postgres):
    """Started with 128 descriptors and sent 300 idle connections, the server
    rests rather than spin, answers once they go, and verifies honest games."""
    resource.setrlimit(resource.RLIMIT_NOFILE, (4096, max(4096, resource.getrlimit(resource.RLIMIT_NOFILE)[1])))
    limited = os.path.join(folder, "limited")
    with open(limited, "w") as f:
        f.write('#!/bin/sh\nulimit -n 128\nexec "%s" "$@"\n' % binary)
    os.chmod(limited, 0o755)
    server = Server(limited, folder, db, "--workers", "1", "--connections-per-address", "1000").start()
    idle = [socket.create_connection(("127.0.0.1", port(server)), timeout=60) for _ in range(300)]
    time.sleep(1)
    used = cputime(server)
    time.sleep(5)
    load = (cputime(server) - used) / 5
    check(load < 0.3, "out of descriptors the server spins: %.0f%% CPU" % (load * 100))
    for s in idle:
        s.close()
    until(lambda: server.get("/").status == 200, 60, "/ to answer once the connections went")
    sent = server.send(fixture("wave1-dies"), "Honest")
    check(sent.status == 202, sent.body)
    record = server.final(sent.json()["id"])
    check(record["status"] == "verified", record)
    server.stop()


def addresses(binary, folder, db, postgres):
    """Clients are counted by IPv4 address and IPv6 /64; behind a trusted proxy
    the client is the last X-Forwarded-For entry, the proxy's own."""
    server = Server(binary, folder, db, "--workers", "0", "--rate", "3", "--trust-proxy").start()
    game = fixture("wave1-dies")
    n = iter(range(1, 1000))
    # Eight addresses of one /64 are one client; eight IPv4 addresses are eight.
    one = [sendfrom(server, variant(game, next(n)), "Six%d" % k, "2001:db8:1:2::%x" % k).status for k in range(1, 9)]
    check(one[:3] == [202] * 3 and set(one[3:]) == {429}, "one /64: %s" % one)
    many = [sendfrom(server, variant(game, next(n)), "Four%d" % k, "198.51.100.%d" % k).status for k in range(1, 9)]
    check(many == [202] * 8, "eight IPv4 addresses: %s" % many)
    mapped = [sendfrom(server, variant(game, next(n)), "Mapped%d" % k, a).status
              for k, a in enumerate(["203.0.113.9", "::ffff:203.0.113.9", "203.0.113.9", "::ffff:203.0.113.9"])]
    check(mapped == [202, 202, 202, 429], "an IPv4-mapped address is its IPv4 address: %s" % mapped)
    # A client's own X-Forwarded-For lines come before the proxy's: the last entry counts.
    for k in range(4):
        answer = raw(server, "POST /api/v1/games?name=Forger HTTP/1.1\r\nHost: x\r\n"
                     "X-Forwarded-For: 192.0.2.%d\r\nX-Forwarded-For: 192.0.2.%d, 192.0.2.77\r\n"
                     "Content-Length: 1\r\nConnection: close\r\n\r\nx" % (k, k + 100))
        check(answer.startswith(b"HTTP/1.1 " + (b"400" if k < 3 else b"429")), "forged line %d: %s" % (k, answer[:40]))
    check(" 192.0.2.77 POST /api/v1/games 429 " in server.log(), "the proxy's entry is the client in the log")
    server.stop()

    # Connections from one address beyond its most: told so at once.
    capped = Server(binary, folder, db, "--workers", "0", "--connections-per-address", "4").start()
    held = [socket.create_connection(("127.0.0.1", port(capped)), timeout=60) for _ in range(4)]
    time.sleep(0.5)
    answer = raw(capped, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")
    check(answer.startswith(b"HTTP/1.1 503") and b"Retry-After: 5" in answer and b'"error"' in answer, answer[:60])
    held.pop().close()
    until(lambda: capped.get("/healthz").status == 200, 30, "a connection once one went")
    for s in held:
        s.close()
    capped.stop()

    # Uploads from everyone at once, past what the server holds in memory
    # (16 of 16 MB): the next is told to come back.
    crowded = Server(binary, folder, db, "--workers", "0", "--trust-proxy", "--uploads", "100",
                     "--max-upload", str(16 * MB)).start()
    slow = []
    for k in range(16):
        s = socket.create_connection(("127.0.0.1", port(crowded)), timeout=60)
        s.sendall(b"POST /api/v1/games?name=Slow%d HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.%d\r\n"
                  b"Content-Length: 1000\r\n\r\n" % (k, k))
        slow.append(s)
    time.sleep(0.5)
    answer = sendfrom(crowded, game, "Crowded", "10.0.1.1")
    check(answer.status == 503 and answer.json()["error"] and answer.headers["Retry-After"], answer.status)
    for s in slow:
        s.close()
    until(lambda: sendfrom(crowded, game, "Crowded", "10.0.1.1").status == 202, 30, "an upload once the others went")
    crowded.stop()


def shares(binary, folder, db, postgres):
    """A client that rotates its addresses within a /64, or keeps its name
    across addresses, fills only its own share of the queue; the others' games
    are still taken."""
    server = Server(binary, folder, db, "--workers", "0", "--rate", "1000", "--trust-proxy",
                    "--queue", "20", "--queue-share", "4").start()
    game = fixture("wave1-dies")
    n = iter(range(1, 1000))
    rotating = [sendfrom(server, variant(game, next(n)), "Rot%d" % k, "2001:db8:7:7:%x::1" % k).status
                for k in range(10)]
    check(rotating == [202] * 4 + [429] * 6, "one /64, many names: %s" % rotating)
    first = sendfrom(server, variant(game, next(n)), "Mallory", "198.51.100.1")
    check(first.status == 202, first.body)
    key = first.json()["key"]
    named = [request(server.url + "/api/v1/games?name=Mallory", "POST", variant(game, next(n)),
                     {"Authorization": "Bearer " + key, "X-Forwarded-For": "198.51.100.%d" % k}).status
             for k in range(2, 10)]
    check(named == [202] * 3 + [429] * 5, "one name, many addresses: %s" % named)
    refused = sendfrom(server, variant(game, next(n)), "Rot99", "2001:db8:7:7::2")
    check(refused.status == 429 and refused.json()["error"] and int(refused.headers["Retry-After"]) > 0, refused.body)
    honest = sendfrom(server, variant(game, next(n)), "Honest", "203.0.113.5")
    check(honest.status == 202, "another client's game is taken: %d" % honest.status)
    server.stop()


def fulldisk(binary, folder, db, postgres):
    """A database on a disk that fills: 507 with Retry-After, never a game
    acknowledged then lost; taken again once there is room."""
    if os.getuid() != 0:
        print("a small disk of its own needs root: not tried")
        sys.exit(77)
    disk = os.path.join(folder, "disk")
    os.makedirs(disk)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", disk], check=True)
    try:
        db = os.path.join(disk, "halloffame.db")
        server = Server(binary, folder, db, "--workers", "0", "--rate", "100000", "--uploads", "100").start()
        game = fixture("wave1-dies")
        acknowledged = []
        with open(os.path.join(disk, "filler"), "wb", buffering=0) as filler:
            try:
                while True:
                    filler.write(b"\0" * 65536)
            except OSError:
                pass
        full = None
        for k in range(200):
            answer = server.send(variant(game, k), "Filler%d" % k)
            if answer.status == 202:
                acknowledged.append(answer.json()["id"])
                continue
            full = answer
            break
        check(full is not None and full.status == 507, "a full disk gives %s" % (full and full.status))
        check(int(full.headers["Retry-After"]) > 0 and full.json()["error"], full.body)
        alive(server)
        os.remove(os.path.join(disk, "filler"))
        again = server.send(variant(game, 1000), "Later")
        check(again.status == 202, "with room again: %d %s" % (again.status, again.body))
        acknowledged.append(again.json()["id"])
        server.stop()
        server.start()
        for game_id in acknowledged:
            check(server.get("/api/v1/games/%d" % game_id).status == 200, "game %d was acknowledged" % game_id)
        server.stop()
    finally:
        subprocess.run(["umount", "-l", disk])


def operating(binary, folder, db, postgres):
    """/healthz, /readyz (never ready when this build cannot play its own test
    game), /metrics, and one log line per request that never shows a key."""
    server = Server(binary, folder, db, "--workers", "1").start()
    check(server.get("/healthz").json() == {"status": "alive"}, "alive")
    until(lambda: server.get("/readyz").status == 200, 120, "the server to be ready")
    sent = server.send(fixture("wave1-dies"), "Watcher")
    key = sent.json()["key"]
    check(server.final(sent.json()["id"])["status"] == "verified", "the game is verified")
    server.get("/api/v1/scores?limit=3&offset=0")
    server.send(variant(fixture("wave1-dies"), 1), "Watcher", "0" * 32)
    metrics = server.get("/metrics")
    check(metrics.status == 200 and metrics.headers["Content-Type"].startswith("text/plain"), metrics.status)
    text = metrics.body.decode()
    for pattern in [r'quillorb_http_requests_total\{route="scores",status="200"\} 1\n',
                    r'quillorb_http_requests_total\{route="games",status="401"\} 1\n',
                    r'quillorb_http_request_seconds_bucket\{route="scores",le="\+Inf"\} 1\n',
                    r'quillorb_games_played_total\{verdict="verified"\} 1\n',
                    r'quillorb_verification_seconds_count 1\n', r'quillorb_queue_games 0\n',
                    r'quillorb_connections [1-9]', r'quillorb_resident_memory_bytes [1-9]']:
        check(re.search(pattern, text), "the metrics have %s:\n%s" % (pattern, text))
    server.stop()
    lines = [line for line in server.log().splitlines() if re.match(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ ", line)]
    check(any(re.fullmatch(r"\S+Z 127\.0\.0\.1 GET /api/v1/scores 200 \d+ [\d.]+ms", line) for line in lines), lines)
    check(any(re.fullmatch(r"\S+Z 127\.0\.0\.1 POST /api/v1/games 401 \d+ [\d.]+ms", line) for line in lines), lines)
    check(key not in server.log() and "0" * 32 not in server.log() and "limit=" not in server.log(),
          "the log shows no key and no query")

    # A build that cannot play its own test game (here: told to play none
    # this long) is alive but never ready.
    unable = Server(binary, folder, db, "--workers", "1", "--max-frames", "60").start()
    check(unable.get("/healthz").status == 200, "alive")
    time.sleep(3)
    answer = unable.get("/readyz")
    check(answer.status == 503 and "test game" in answer.json()["error"], answer.body)
    unable.stop()


def main():
    run({"bodies": bodies, "failures": failures, "replays": replays, "descriptors": descriptors,
         "addresses": addresses, "shares": shares, "fulldisk": fulldisk, "operating": operating}, postgres_too=True)


if __name__ == "__main__":
    main()
