"""Live play's benchmark: GAMES honest games streamed at real pace at once
to one server on SQLite over loopback, each watched by one watcher that reads
(timing each message from the player's send to its arrival) and WATCHERS more
that stay idle; then whether every game ended verified and played live, the
message-to-watcher p99, the most memory of the server and its verifying
processes, and the bytes a second on the wire per player and per watcher.
The load generator shares the machine's cores with the server.

    python3 bench/server/live.py build/quillorb-server build/quillorb_longgame [GAMES [WATCHERS [SECONDS]]]"""
import json
import os
import resource
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "server"))
import harness  # noqa: E402
import live_test  # noqa: E402
from websocket import Closed, WebSocket  # noqa: E402


def memory(pid):
    """Resident kilobytes of the process and all its descendants."""
    total, stack = 0, [pid]
    while stack:
        p = stack.pop()
        try:
            with open("/proc/%d/status" % p) as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    stack += [int(c) for c in f.read().split()]
        except (OSError, StopIteration):
            pass
    return total


def main():
    binary, tool = map(os.path.abspath, sys.argv[1:3])
    games, watchers, seconds = [int(a) for a in sys.argv[3:6]] + [50, 1000, 15][len(sys.argv[3:6]):]
    most = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (most, most))
    live_test.LONGGAME = tool
    with tempfile.TemporaryDirectory(prefix="quillorb-live-bench-") as folder:
        server = harness.Server(binary, folder, os.path.join(folder, "halloffame.db"), "--connections", "100000",
                                "--connections-per-address", "100000", "--live-games", str(games * 2),
                                "--live-share", str(games * 2), "--live-tickets", str(games * 2),
                                "--workers", "2").start()
        try:
            players = []
            for i in range(games):
                t = live_test.ticket(server, "p%d" % i).json()
                game = live_test.Game(live_test.honest(tool, folder, t["generator"], 60 * seconds), t["generator"])
                players.append((t, game))
            sent, delays, verdicts = {}, [], []
            lock = threading.Lock()

            def play(t, game):
                ws, _ = live_test.connect(server, t["id"], t["key"])
                t0 = time.monotonic()
                for message, at in [(game.start, 0)] + [(p[1], p[0] / 60) for p in game.pieces] + [(game.end, seconds)]:
                    time.sleep(max(0, t0 + at - time.monotonic()))
                    with lock:
                        sent[(t["id"], message)] = time.monotonic()
                    ws.send(message)
                try:
                    while True:
                        answer = json.loads(ws.receive())
                        if "verdict" in answer:
                            with lock:
                                verdicts.append(answer)
                except Closed:
                    pass

            def watch(t):
                ws = WebSocket(server.url, "/api/v1/live/%d/watch" % t["id"])
                ws.receive()
                try:
                    while True:
                        message = ws.receive()
                        if isinstance(message, bytes):
                            with lock:
                                if (t["id"], message) in sent:
                                    delays.append(time.monotonic() - sent[(t["id"], message)])
                except Closed:
                    pass

            threads = [threading.Thread(target=watch, args=(t,)) for t, _ in players]
            threads += [threading.Thread(target=play, args=p) for p in players]
            for thread in threads:
                thread.start()
            idle = [WebSocket(server.url, "/api/v1/live/%d/watch" % players[i % games][0]["id"])
                    for i in range(watchers)]
            peak = 0
            while any(thread.is_alive() for thread in threads[games:]):
                peak = max(peak, memory(server.process.pid))
                time.sleep(1)
            for thread in threads:
                thread.join(timeout=60)
            delays.sort()
            live = sum(1 for v in verdicts if v["verdict"] == "verified" and v["live"])
            wire = sum(len(m) + 6 for _, g in players for m in [g.start, g.end] + [p[1] for p in g.pieces])
            print("games %d, played live and verified %d; watchers %d idle + %d reading" % (games, live, watchers,
                                                                                           games))
            print("message to watcher: p50 %.0f ms, p99 %.0f ms (%d messages)" %
                  (1000 * delays[len(delays) // 2], 1000 * delays[int(len(delays) * 0.99)], len(delays)))
            print("memory of the server and its verifiers at most: %.0f MB" % (peak / 1024))
            print("bytes a second on the wire: %.0f per player, %.0f per watcher" %
                  (wire / games / seconds, (wire - 4 * sum(len(g.pieces) + 2 for _, g in players)) / games / seconds))
            print("load average: %s" % open("/proc/loadavg").read().split()[:3])
            for ws in idle:
                ws.close()
        finally:
            server.stop()


if __name__ == "__main__":
    main()
