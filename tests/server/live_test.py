"""Live play through the real server on loopback: tickets, the player's
stream, its acknowledgements, its refusals, a connection lost and taken up
again (the server killed too), the end stored as a game and its verdict.

An honest game is played from the ticket's generator by quillorb_longgame's
scripted player (15 s of play, made in a moment) and cut into pieces at the
calls the game would cut it at; a dishonest one is tests/replays/wave1-dies.qbr
with its generator rewritten to the ticket's, which plays otherwise than its
kept hashes say from its first second.

Usage: live_test.py SERVER sqlite|postgresql SCENARIO LONGGAME"""
import json
import os
import socket
import struct
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from websocket import Closed, WebSocket  # noqa: E402


def piece(offset, firstcall, calls, firstkept, kept, tape):
    return (b"T" + struct.pack("<IIIIH", offset, firstcall, calls, firstkept, len(kept)) +
            b"".join(struct.pack("<Q", h) for h in kept) + tape)


def records(tape):
    """Where each record of a tape starts and the call it is of
    (platform/tape.h has the stream's grammar)."""
    at, call, found = 0, 0, []

    def varint():
        nonlocal at
        value, shift = 0, 0
        while True:
            byte = tape[at]
            at += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value

    while at < len(tape):
        start, first = at, tape[at]
        at += 1
        if first < 0x80:  # the pointer moved, three calls on
            at += 0 if first <= 0x78 else 1
            call += 3
        else:
            op, advance = (first >> 3) & 0x0F, first & 7
            call += advance + (varint() if advance == 7 else 0)
            if op in (0, 1):
                varint(), varint()
                at += 8 if op == 1 else 0
            elif op <= 6:
                at += 1
            elif op == 7:
                at += 8
        found.append((start, call))
    return found


def honest(tool, folder, generator, frames=900):
    """A game played from `generator` by the scripted player."""
    made = os.path.join(folder, "game-%s.qbr" % generator)
    subprocess.run([tool, made, str(frames), "1", "--generator", generator], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    with open(made, "rb") as f:
        return f.read()


class Game:
    """A replay file as the messages a game streams: its start, with the
    generator `generator` (16 hex digits), `count` pieces cut at whole calls,
    each with the frame it ends at, and its end; and the replay file they
    make."""

    def __init__(self, replay, generator, count=60):
        at = 7 + replay[6]
        build = replay[7:at]
        passes, calls, frames, score = struct.unpack_from("<IIIi", replay, at)
        kept = [struct.unpack_from("<Q", replay, at + 18 + 8 * i)[0] for i in range(frames // 60)]
        last = struct.unpack_from("<Q", replay, at + 18 + 8 * len(kept))[0]
        start = harness.start(replay)
        tapeat, length = harness.tape(replay)
        state = struct.pack("<Q", int(generator, 16)) + replay[start + 8:tapeat - 4]
        self.file = replay[:start] + state + replay[tapeat - 4:]
        self.start = b"S" + bytes([len(build)]) + build + struct.pack("<I", len(state)) + state
        self.pieces = []  # (frame, message, bytes, calls, kept) at each piece's end
        tape = replay[tapeat:tapeat + length]
        starts = records(tape) + [(length, calls)]
        before = (0, 0, 0)
        for i in range(1, count + 1):
            frame = frames * i // count
            cut = calls * i // count
            now = (next(at for at, call in starts if call >= cut), cut, frame // 60)
            message = piece(before[0], before[1], now[1], before[2], kept[before[2]:now[2]], tape[before[0]:now[0]])
            self.pieces.append((frame, message) + now)
            before = now
        self.frames = frames
        self.end = b"E" + struct.pack("<IIIiQ", passes, calls, frames, score, last)


def ticket(server, name, key=None):
    headers = {"Authorization": "Bearer " + key} if key else {}
    return harness.request(server.url + "/api/v1/live?name=" + urllib.parse.quote(name), "POST", b"", headers)


def connect(server, live, key):
    """The player's stream, its key sent: the socket and the held point."""
    ws = WebSocket(server.url, "/api/v1/live/%d/stream" % live)
    ws.send(json.dumps({"key": key}))
    return ws, json.loads(ws.receive())["held"]


def refused(ws, *messages):
    """Sends the messages and gives the refusal that ends the stream: the
    sentence and the close's code."""
    for m in messages:
        ws.send(m)
    sentence = None
    try:
        while True:
            answer = json.loads(ws.receive())
            sentence = answer.get("error", sentence)
    except Closed as closed:
        return sentence, closed.code


def acknowledged(ws):
    """The next held point, past any other answer."""
    while True:
        answer = json.loads(ws.receive())
        if "held" in answer:
            return answer["held"]


def play(ws, game, t0, first, last):
    """Sends pieces first..last-1 of `game` each when its last frame has been
    played since t0, and gives the held point after the last."""
    held = None
    for frame, message, *_ in game.pieces[first:last]:
        time.sleep(max(0, t0 + frame / 60 - time.monotonic()))
        ws.send(message)
        held = acknowledged(ws)
    return held


def begun(server, name, folder):
    """A live game of a new name, played from its ticket's generator: the
    ticket, the game, the player's stream with the start held, and when the
    start was sent."""
    t = ticket(server, name).json()
    game = Game(honest(LONGGAME, folder, t["generator"]), t["generator"])
    ws, _ = connect(server, t["id"], t["key"])
    ws.send(game.start)
    t0 = time.monotonic()
    acknowledged(ws)
    return t, game, ws, t0


def joined(server, t, game):
    """A watcher of a game 10 pieces in, sent those: the watcher, and every
    message of the game."""
    watcher = WebSocket(server.url, "/api/v1/live/%d/watch" % t["id"])
    assert json.loads(watcher.receive()) == {"name": "Ada", "id": t["id"], "state": "playing"}
    sent = [game.start] + [p[1] for p in game.pieces] + [game.end]
    assert [watcher.receive() for _ in range(11)] == sent[:11]
    return watcher, sent


def expect(held, game, pieces, started=True):
    want = {"bytes": 0, "calls": 0, "kept": 0, "start": started}
    if pieces:
        _, _, want["bytes"], want["calls"], want["kept"] = game.pieces[pieces - 1]
    assert held == want, (held, want)


def stream(binary, folder, db):
    """Tickets and their refusals; every refusal of the stream with its
    sentence and close code; a game streamed at its pace, its connection lost
    and taken up again from the last acknowledgement; its end stored as the
    same file and its verdict sent."""
    server = harness.Server(binary, folder, db).start()
    try:
        replay = harness.fixture("wave1-dies")
        assert ticket(server, "").status == 400
        first = ticket(server, "Ada")
        assert first.status == 201, first.body
        t = first.json()
        key = t["key"]
        assert len(t["generator"]) == 16 and int(t["generator"], 16)
        assert t["stream"] == "/api/v1/live/%d/stream" % t["id"] and t["watch"] == "/play/?live=%d" % t["id"]
        assert ticket(server, "ADA").status == 401 and ticket(server, "Ada", "0" * 32).status == 401
        # A new ticket for the name voids the one before: a page reloaded asks again.
        second = ticket(server, "Ada", key)
        assert second.status == 201 and "key" not in second.json()
        sentence, code = refused(WebSocket(server.url, "/api/v1/live/%d/stream" % t["id"]), json.dumps({"key": key}))
        assert code == 1008 and "replaced" in sentence, (sentence, code)
        t = second.json()
        game = Game(honest(LONGGAME, folder, t["generator"]), t["generator"])
        other = Game(replay, "%016x" % (int(t["generator"], 16) ^ 1))
        url = "/api/v1/live/%d/stream" % t["id"]
        assert harness.request(server.url + url).status == 426
        assert server.get("/api/v1/scores?live=1").json()["scores"] == []
        assert server.get("/api/v1/scores?live=1&all=1").status == 400

        # Refusals on connections of their own; none holds anything of the game.
        cases = [
            ([game.start], 1008, "the first message is the name's key"),
            ([json.dumps({"key": "0" * 32})], 1008, "key is not"),
            ([json.dumps({"key": key}), other.start], 1008, "generator"),
            ([json.dumps({"key": key}), game.pieces[0][1]], 1008, "before the game's start"),
            ([json.dumps({"key": key}), b"X"], 1008, "not a message of live play"),
            ([json.dumps({"key": key}), json.dumps({"key": key})], 1008, "binary"),
            ([json.dumps({"key": key}), b"T" + bytes(1 << 20)], 1009, "larger than"),
        ]
        for messages, code, words in cases:
            sentence, got = refused(WebSocket(server.url, url), *messages)
            assert got == code and words in sentence, (messages[-1][:20], sentence, got)

        ws, held = connect(server, t["id"], key)
        expect(held, game, 0, False)
        ws.send(game.start)
        t0 = time.monotonic()
        expect(acknowledged(ws), game, 0)
        # Pieces that do not follow, or come faster than frames are played:
        # each refused, and the player connects again to the same held point.
        sentence, code = refused(ws, game.pieces[1][1])
        assert code == 1008 and "gap" in sentence, sentence
        ws, held = connect(server, t["id"], key)
        expect(held, game, 0)
        held = play(ws, game, t0, 0, 20)
        expect(held, game, 20)
        _, _, offset, calls, kept = game.pieces[19]
        for message, words in [(game.pieces[19][1], "overlapping"),
                               (piece(offset, calls, calls + 1, kept, [0] * 10, b""), "faster"),
                               (piece(offset, calls, calls - 1, kept, [], b""), "ends before it starts"),
                               (piece(offset, calls, 1 << 31, kept, [], b""), "more calls than a game can make")]:
            sentence, code = refused(ws, message)
            assert code == 1008 and words in sentence, (words, sentence)
            ws, held = connect(server, t["id"], key)
            expect(held, game, 20)
        # While it is played, the name gets no other live game.
        assert ticket(server, "Ada", key).status == 409

        # The connection lost mid-game without a close: the player connects
        # again and sends from what is held.
        held = play(ws, game, t0, 20, 40)
        ws.close()
        ws, held = connect(server, t["id"], key)
        expect(held, game, 40)
        play(ws, game, t0, 40, len(game.pieces))
        ws.send(game.end)
        record = finish(server, ws, game)
        assert record["live"] and 15 <= record["wall"] < 25 and record["background"] == 0, record
        assert [g["id"] for g in server.get("/api/v1/scores?live=1").json()["scores"]] == [record["id"]]
        page = harness.until(lambda: (lambda p: "Played live" in p and p)(server.get("/").body.decode()), 30,
                             "the game played live to lead the hall of fame")
        assert page.index("Played live") < page.index("game-%d" % record["id"])

        # A tape that stops matching its kept hashes is refused within a
        # second of the one that shows it, and the game ends there.
        t = ticket(server, "Bea").json()
        dishonest = Game(replay, t["generator"])
        ws, _ = connect(server, t["id"], t["key"])
        ws.send(dishonest.start)
        t0 = time.monotonic()
        acknowledged(ws)
        try:
            play(ws, dishonest, t0, 0, len(dishonest.pieces))
            raise AssertionError("a game that does not play as recorded was taken whole")
        except Closed as closed:
            assert closed.code == 1008 and "refused" in closed.reason, closed
        assert time.monotonic() - t0 < 2 + 10, "refused late"
        state = server.get("/api/v1/live/%d" % t["id"]).json()
        assert state["state"] == "refused" and "differ" in state["reason"], state
    finally:
        server.stop()


def finish(server, ws, game):
    """The end's verdict and close, and the game it stored: the same file."""
    answers = []
    try:
        while True:
            answers.append(json.loads(ws.receive()))
    except Closed as closed:
        assert closed.code == 1000, (closed.code, answers)
    verdict = answers[-1]
    assert verdict["verdict"] == "verified", verdict
    record = server.get("/api/v1/games/%d" % verdict["id"]).json()
    assert record["status"] == "verified" and record["live"] is verdict["live"], (record, verdict)
    assert verdict.get("why") == record.get("why") and verdict["wave"] == record["wave"], (record, verdict)
    assert server.get("/api/v1/games/%d/replay" % verdict["id"]).body == game.file
    page = server.get("/games/%d" % verdict["id"]).body.decode()
    assert ("played live" if record["live"] else "streamed, not live: " + record["why"]) in page, page
    return record


def sigkill(binary, folder, db):
    """The server killed mid-game: started again at once, the player takes
    the stream up from its last acknowledgement and the game is played live;
    started again 12 s later, its frames arrive too far behind their play,
    and the reason says so."""
    server = harness.Server(binary, folder, db).start()
    try:
        for name, downtime, live in [("Ada", 0, True), ("Bea", 12, False)]:
            t, game, ws, t0 = begun(server, name, folder)
            play(ws, game, t0, 0, 30)
            server.kill()
            time.sleep(downtime)
            server.start()
            ws, held = connect(server, t["id"], t["key"])
            expect(held, game, 30)
            play(ws, game, t0, 30, len(game.pieces))
            ws.send(game.end)
            record = finish(server, ws, game)
            assert record["live"] is live, record
            assert live or ("behind their play" in record["why"]), record
            assert 15 <= record["wall"] < 15 + downtime + 8 and record["gap"] >= downtime, record
    finally:
        server.stop()


def abandoned(binary, folder, db):
    """A stream that stops is ended as abandoned (here after 10 s): its
    player is told, the game says why, and the name may play again."""
    server = harness.Server(binary, folder, db, "--live-abandoned", "10").start()
    try:
        t = ticket(server, "Ada").json()
        game = Game(harness.fixture("wave1-dies"), t["generator"])
        ws, _ = connect(server, t["id"], t["key"])
        ws.send(game.start)
        acknowledged(ws)
        assert ticket(server, "Ada", t["key"]).status == 409
        sentence, code = refused(ws)
        assert code == 1008 and "abandoned" in sentence, (sentence, code)
        state = server.get("/api/v1/live/%d" % t["id"]).json()
        assert state == {"id": t["id"], "name": "Ada", "state": "abandoned",
                         "reason": "no message arrived for 10 s"}, state
        assert ticket(server, "Ada", t["key"]).status == 201
        sentence, code = refused(WebSocket(server.url, "/api/v1/live/%d/stream" % t["id"]), json.dumps({"key": t["key"]}))
        assert code == 1008 and "abandoned" in sentence, sentence
    finally:
        server.stop()


def watch(binary, folder, db):
    """A watcher joining mid-game is sent what is kept so far, then each
    message as it is kept, the end and the verdict, byte for byte as the
    player sent them; the games being played are listed; a watcher that
    reads nothing is let go once 64 KB wait for it."""
    server = harness.Server(binary, folder, db).start()
    try:
        t, game, ws, t0 = begun(server, "Ada", folder)
        play(ws, game, t0, 0, 10)
        watcher, sent = joined(server, t, game)
        # Listed as the server's playback of it has come, some 150 frames in.
        playing = harness.until(lambda: (lambda g: g and g[0]["frames"] and g)(server.get("/api/v1/live").json()["games"]),
                                30, "the game's playback to be listed")
        assert [(g["id"], g["name"], g["watchers"]) for g in playing] == [(t["id"], "Ada", 1)], playing
        assert 60 < playing[0]["frames"] <= 300 and playing[0]["wave"] == 1 and playing[0]["score"] >= 0, playing
        page = harness.until(lambda: (lambda p: "Playing now" in p and p)(server.get("/").body.decode()), 30,
                             "the game to be listed on the hall of fame")
        assert '<a href="/play/?live=%d">Watch</a>' % t["id"] in page

        # A watcher that reads nothing, of a game whose pieces are large.
        big = ticket(server, "Bea").json()
        player, _ = connect(server, big["id"], big["key"])
        player.send(Game(harness.fixture("wave1-dies"), big["generator"]).start)
        acknowledged(player)
        idle = WebSocket(server.url, "/api/v1/live/%d/watch" % big["id"], receivebuffer=4096)
        json.loads(idle.receive())
        # Each piece one call's keys flushed, 40,000 times over (the first
        # record of each a call after the last).
        for i in range(30):
            chunk = bytes([0xC8 + (i > 0)]) + bytes([0xC8]) * 39999
            player.send(piece(i * len(chunk), i, i + 1, 0, [], chunk))
            acknowledged(player)
        got = []
        try:
            while True:
                got.append(idle.receive())
        except (Closed, ConnectionError):
            pass
        assert len(got) < 30 and json.loads(got[-1]) == {"error": "too slow: the watcher read too little of the game"}

        play(ws, game, t0, 10, len(game.pieces))
        ws.send(game.end)
        record = finish(server, ws, game)
        assert [watcher.receive() for _ in range(len(sent) - 11)] == sent[11:]
        assert json.loads(watcher.receive())["id"] == record["id"]
        try:
            watcher.receive()
            raise AssertionError("the watcher was not closed")
        except Closed as closed:
            assert closed.code == 1000
        assert [g["name"] for g in server.get("/api/v1/live").json()["games"]] == ["Bea"]
    finally:
        server.stop()


def limits(binary, folder, db):
    """The server's live games at their most (503), an address asking for
    too many tickets (429), and an upgrade request sent too slowly, cut."""
    server = harness.Server(binary, folder, db, "--live-games", "1").start()
    try:
        begun(server, "Ada", folder)
        statuses = [ticket(server, "Bea%d" % i).status for i in range(10)]
        assert statuses == [503] * 9 + [429], statuses
        with socket.create_connection(("127.0.0.1", int(server.url.rsplit(":", 1)[1])), timeout=60) as slow:
            slow.sendall(b"GET /api/v1/live/1/watch HTTP/1.1\r\nUpgrade: websocket\r\n")
            started = time.monotonic()
            assert slow.recv(1024) == b"" and time.monotonic() - started < 30
    finally:
        server.stop()


def servers(binary, folder, db):
    """Two servers on one PostgreSQL: a player streaming to one, a watcher of
    the other sees the game as it is kept, its end and its verdict."""
    ones = []
    try:
        for name in ("one", "two"):
            os.makedirs(os.path.join(folder, name))
            ones.append(harness.Server(binary, os.path.join(folder, name), db).start())
        playing, watching = ones
        t, game, ws, t0 = begun(playing, "Ada", folder)
        play(ws, game, t0, 0, 10)
        watcher, sent = joined(watching, t, game)
        for i in range(10, len(game.pieces)):
            play(ws, game, t0, i, i + 1)
            assert watcher.receive() == sent[i + 1]
        ws.send(game.end)
        record = finish(playing, ws, game)
        assert watcher.receive() == game.end
        verdict = json.loads(watcher.receive())
        assert verdict["verdict"] == "verified" and verdict["id"] == record["id"] and verdict["live"], verdict
    finally:
        for one in ones:
            one.stop()


if __name__ == "__main__":
    LONGGAME = os.path.abspath(sys.argv[4])
    harness.run({"stream": stream, "sigkill": sigkill, "abandoned": abandoned, "watch": watch,
                 "servers": servers, "limits": limits})
