"""The hall of fame's server through real HTTP on loopback, against the real
quillorb-server and a real database (SQLite in a temporary folder, or a
PostgreSQL the test starts).
    python3 tests/server/server_test.py SERVER sqlite|postgresql SCENARIO
SCENARIO: api (what a player meets), sigkill (a killed server loses no
acknowledged game), shared (two servers on one PostgreSQL, one killed),
page (names that are markup, on the page in Chromium)."""
import concurrent.futures
import os
import socket
import subprocess
import threading
import time

from harness import SOURCE, Server, fixture, request, run, tape, until, variant


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def api(binary, folder, db):
    server = Server(binary, folder, db, "--workers", "1", "--rate", "1000")
    server.start()
    one, two, three = fixture("wave1-dies"), fixture("wave2-dies"), fixture("bonusround")

    # Accepted, then verified, then on the board; the name's key comes once.
    sent = server.send(one, "Alice")
    check(sent.status == 202, "a good game gives %d %s" % (sent.status, sent.body))
    first = sent.json()
    check(first["status"] == "queued" and first["url"] == "/api/v1/games/%d" % first["id"], first)
    key = first["key"]
    check(len(key) == 32 and int(key, 16) >= 0, "the key is 128 bits in hex: " + key)
    record = server.final(first["id"])
    check(record["status"] == "verified" and record["name"] == "Alice" and record["score"] == 1300 and
          record["frames"] == 1053 and record["wave"] == 1 and record["submitted"].endswith("Z"), record)
    check(server.get("/api/v1/games/%d/replay" % first["id"]).body == one, "the replay comes back as sent")
    board = server.get("/api/v1/scores").json()["scores"]
    check([(g["id"], g["rank"]) for g in board] == [(first["id"], 1)], board)
    check(key not in server.log(), "the key is never logged")

    # The same file again: the first game, whoever sends it.
    again = server.send(one, "Mallory")
    check(again.status == 200 and again.json()["id"] == first["id"], "a duplicate gives %d %s" % (again.status, again.body))

    # Names differ only beyond case; a taken name needs its key.
    for name, given, status in [("alice", None, 401), ("ALICE", "0" * 32, 401), (" aLiCe ", key, 202)]:
        answer = server.send(two, name, given)
        check(answer.status == status, "%r with key %r gives %d %s" % (name, given, answer.status, answer.body))
        check(status != 401 or answer.json()["error"], "a 401 says why")
    second = answer.json()
    check("key" not in second, "a known name gets no new key")
    check(server.final(second["id"])["name"] == "Alice", "the name keeps its first spelling")
    games = server.get("/api/v1/players/ALICE").json()
    check(games["name"] == "Alice" and [g["id"] for g in games["games"]] == [second["id"], first["id"]], games)
    # A key presented with a player's page is checked: how a page signs in.
    for name, given, status in [("alice", key, 200), ("Alice", "0" * 32, 401), ("Nobody", key, 404)]:
        answer = request(server.url + "/api/v1/players/" + name, headers={"Authorization": "Bearer " + given})
        check(answer.status == status, "signing in as %r gives %d %s" % (name, answer.status, answer.body))
        check(status != 401 or answer.headers["WWW-Authenticate"] == "Bearer", "a 401 names its scheme")
    everything = [g["id"] for g in server.get("/api/v1/scores?all=1").json()["scores"]]
    check(everything == [second["id"], first["id"]], "every game, best first: %s" % everything)
    # The board may be a second old: the one asked for above was made before
    # the second game was verified.
    def best():
        return [g["id"] for g in server.get("/api/v1/scores").json()["scores"]] == [second["id"]]
    until(best, 10, "each name's best on the board")
    # The player's page tells the best game's rank from the kept ranking, and never the key.
    page = server.get("/players/alice")
    check(page.status == 200 and b"; rank 1 on the hall of fame." in page.body and key.encode() not in page.body,
          page.body)

    # Names that are no names.
    for name in ["", "   ", "A" * 17, "bad\x01name", "zero\u200bwidth", "\u202eevil"]:
        answer = server.send(three, name)
        check(answer.status == 400 and answer.json()["error"], "the name %r gives %d" % (name, answer.status))

    # Files that are no replays: 400 with the reader's one line.
    for bad in [b"", b"not a replay at all", one[:100]]:
        answer = server.send(bad, "Bob")
        check(answer.status == 400 and "\n" not in answer.json()["error"], "a bad file gives %d %s" % (answer.status, answer.body))

    # A tape altered so that the game goes otherwise is refused by the
    # server's own playback; a change the game never feels may still match.
    start, length = tape(one)
    refused = 0
    for k in range(8):
        altered = bytearray(one)
        altered[start + length // 2 + k] ^= 1
        answer = server.send(bytes(altered), "Carol%d" % k)
        if answer.status != 202:
            check(answer.status == 400, "an altered file gives %d" % answer.status)
            continue
        record = server.final(answer.json()["id"])
        check(record["status"] == "verified" or "does not play as recorded" in record["reason"], record)
        refused += record["status"] == "refused"
        check(record["status"] == "refused" or record["score"] == 1300, record)
    check(refused, "no altered tape was refused")
    board = server.get("/api/v1/scores?all=1&limit=500").json()["scores"]
    check(all(not g["name"].startswith("Carol") or g["score"] == 1300 for g in board), board)

    # Hostile files (tests/replays/hostile): a forged start is no new game,
    # refused by the reader with its reason; the two that would hold a
    # worker for hours are found not matching, well within the 5 s of CPU
    # time this server gives a game.
    server.stop()
    hostile = Server(binary, folder, db, "--workers", "1", "--rate", "1000", "--verify-seconds", "5").start()
    forged = hostile.send(fixture("hostile/forged-start"), "Forger")
    check(forged.status == 400 and "not a new game" in forged.json()["error"], forged.body)
    for name in ["pause-calls", "pause-effects"]:
        sent = hostile.send(fixture("hostile/" + name), name)
        check(sent.status == 202, "%s gives %d %s" % (name, sent.status, sent.body))
        record = hostile.final(sent.json()["id"], 120)
        check(record["status"] == "refused" and "does not play as recorded" in record["reason"], record)
    hostile.stop()
    server.start()

    # Errors are JSON with a fitting status.
    for path, status in [("/api/v1/games/999999", 404), ("/api/v1/games/x", 404), ("/api/v1/players/nobody", 404),
                         ("/api/v1/scores?limit=0", 400), ("/api/v1/scores?limit=abc", 400), ("/nothing", 404)]:
        answer = server.get(path)
        check(answer.status == status and answer.json()["error"], "%s gives %d" % (path, answer.status))

    # The page: every name escaped, a strict policy, Play and Watch links.
    script = server.send(variant(three, 1), "<script>alert(1)")
    check(script.status == 202, script.body)
    server.final(script.json()["id"])
    page = until(lambda: (lambda p: b"&lt;script&gt;" in p.body and p)(server.get("/")), 30, "the board to show it")
    check(b"<script>alert" not in page.body and b'href="/play/"' in page.body and b"/play/?watch=" in page.body, page.body)
    policy = page.headers["Content-Security-Policy"]
    check("default-src 'none'" in policy and "script-src" not in policy, policy)

    # The browser build's folder: its files, nothing beside or above it.
    site = os.path.join(folder, "site")
    os.makedirs(site)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!doctype html><script>let x = 1;</script><p>game</p>")
    os.symlink("/etc/passwd", os.path.join(site, "out.html"))
    server.stop()
    server.options += ["--site", site]
    server.start()
    index = server.get("/play/")
    check(index.status == 200 and b"game" in index.body, index.status)
    check("'sha256-" in index.headers["Content-Security-Policy"], index.headers["Content-Security-Policy"])
    for path in ["/play/out.html", "/play/../CMakeLists.txt", "/play/%2e%2e/CMakeLists.txt", "/play/..%2fCMakeLists.txt",
                 "/play/.hidden", "/play/%2e%2e%2f%2e%2e%2fetc%2fpasswd"]:
        answer = raw(server, "GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % path)
        check(answer.startswith(b"HTTP/1.1 404") or answer.startswith(b"HTTP/1.1 400"), "%s gives %s" % (path, answer[:40]))
        check(b"root:" not in answer and b"cmake_minimum_required" not in answer, path)

    # Too large: refused before the body is read.
    answer = raw(server, "POST /api/v1/games?name=Big HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n"
                 "Connection: close\r\n\r\n")
    check(answer.startswith(b"HTTP/1.1 413"), answer[:60])
    # What is not HTTP, or carries a header past the limit, is told so.
    for text, status in [("GET /\x01 HTTP/1.1\r\nHost: x\r\n\r\n", b"400"), ("GET / SPDY/9\r\n\r\n", b"400"),
                         ("GET / HTTP/1.1\r\nHost: x\r\nX-Big: %s\r\n\r\n" % ("a" * 20000), b"431")]:
        answer = raw(server, text)
        check(answer.startswith(b"HTTP/1.1 " + status) and b'"error"' in answer, "%r gives %s" % (text[:20], answer[:60]))
    check(server.get("/api/v1/scores").status == 200, "the server still answers")
    server.stop()

    # Too many from one address: 429 with Retry-After, and nothing of it stored.
    limited = Server(binary, folder, db, "--workers", "0", "--rate", "2").start()
    answers = [limited.send(variant(three, 10 + k), "Dave").status for k in range(3)]
    check(answers[0] == 202 and answers[2] == 429, answers)
    busy = limited.send(variant(three, 20), "Dave")
    check(busy.status == 429 and int(busy.headers["Retry-After"]) > 0 and busy.json()["error"], busy.status)
    limited.stop()

    # A full queue: 503.
    full = Server(binary, folder, db, "--workers", "0", "--queue", "1").start()
    check(full.send(variant(three, 30), "Erin").status == 503, "a full queue takes more")
    full.stop()


def raw(server, text):
    """Bytes written as they are, for what a client library would not send;
    the answer up to the server's closing."""
    with socket.create_connection(("127.0.0.1", int(server.url.rsplit(":", 1)[1])), timeout=60) as s:
        s.sendall(text.encode())
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
        return answer


def sigkill(binary, folder, db):
    """Killed mid-upload and mid-verification, the server loses no game it acknowledged."""
    game = fixture("wave1-dies")
    server = Server(binary, folder, db, "--workers", "1", "--rate", "100000", "--lease", "5").start()
    acknowledged, lock, going = [], threading.Lock(), [True]
    key = server.send(variant(game, 0), "Killed").json()["key"]
    acknowledged.append(1)

    def sender(lane):
        for k in range(1, 16):
            if not going[0]:
                return
            try:
                answer = server.send(variant(game, lane * 1000 + k), "Killed", key)
            except OSError:
                continue
            if answer.status == 202:
                with lock:
                    acknowledged.append(answer.json()["id"])

    senders = [threading.Thread(target=sender, args=(lane,)) for lane in range(1, 4)]
    for s in senders:
        s.start()
    # Kill while uploads arrive, one of them half sent, and a game is being played.
    until(lambda: len(acknowledged) > 20 and "verified" in server.log(), 300, "games to be taken and played")
    half = socket.create_connection(("127.0.0.1", int(server.url.rsplit(":", 1)[1])))
    half.sendall(b"POST /api/v1/games?name=Half HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(game) +
                 game[:len(game) // 2])
    server.kill()
    half.close()
    going[0] = False
    for s in senders:
        s.join()
    server.start()
    for game_id in acknowledged:
        record = server.final(game_id, 600)
        check(record["status"] == "verified", record)
    server.stop()


def shared(binary, folder, db):
    """Two servers on one PostgreSQL, 1,000 games sent over both, one killed
    while it verifies and started again: each verified exactly once."""
    game = fixture("wave1-dies")
    options = ("--workers", "1", "--rate", "100000", "--uploads", "100", "--lease", "5", "--queue", "100000")
    servers = [Server(binary, os.path.join(folder, name), db, *options) for name in ("a", "b")]
    for s in servers:
        os.makedirs(s.folder)
        s.start()
    key = servers[0].send(variant(game, 0), "Shared").json()["key"]

    def send(k):
        answer = servers[k % 2].send(variant(game, k), "Shared", key)
        check(answer.status == 202, "game %d gives %d %s" % (k, answer.status, answer.body))
        return answer.json()["id"]

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        ids = [servers[0].get("/api/v1/players/Shared").json()["games"][0]["id"]] + list(pool.map(send, range(1, 1000)))
    check(len(set(ids)) == 1000, "1,000 games stored")
    until(lambda: servers[1].log().count(" verified") >= 50, 600, "the second server to verify games")
    servers[1].kill()
    time.sleep(1)
    servers[1].start()

    def verified():
        board = []
        for offset in range(0, 1000, 500):
            board += servers[0].get("/api/v1/scores?all=1&limit=500&offset=%d" % offset).json()["scores"]
        return len(board) == 1000 and board
    board = until(verified, 1800, "all 1,000 games to be verified")
    check(sorted(g["id"] for g in board) == sorted(ids), "the verified games are the ones sent")
    for s in servers:
        s.stop()
    written = [line.split()[1] for s in servers for line in s.log().splitlines() if line.endswith(" verified")]
    check(len(written) == len(set(written)), "a result was written twice")
    check(len(set(written)) >= 990, "results written: %d" % len(set(written)))


def page(binary, folder, db):
    """Names that are markup, on the page in Chromium."""
    server = Server(binary, folder, db, "--workers", "1").start()
    game = fixture("wave1-dies")
    names = ["<script>alert(1)", "<img src=x>", "<b>bold</b>"]
    for k, name in enumerate(names):
        sent = server.send(variant(game, k), name)
        check(sent.status == 202, sent.body)
        server.final(sent.json()["id"])
    until(lambda: server.get("/").body.count(b'<tr id="game-') == len(names), 30, "the board to show them")
    subprocess.run(["node", os.path.join(SOURCE, "tests", "server", "page.mjs"), server.url + "/", *names], check=True,
                   timeout=300)
    server.stop()


def main():
    run({"api": api, "sigkill": sigkill, "shared": shared, "page": page})


if __name__ == "__main__":
    main()
