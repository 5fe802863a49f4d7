"""The hall of fame's store through the real quillorb-server on loopback and a
real database (SQLite in a temporary folder, or a PostgreSQL the test starts).
    python3 tests/server/store_test.py SERVER sqlite|postgresql SCENARIO
SCENARIO: board (the kept ranking and its pages, on a database of an earlier
server too), sameplay (a game is its play, not its bytes; a database of an
earlier server upgraded), groupcommit (concurrent submissions durable at
their 202), backup (taken while serving, restored, served), reverify (a
verdict this build would change is found), ranks (each verified game keeps
its name's rank; the player's page plots them)."""
import concurrent.futures
import glob
import os
import re
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading

from harness import Server, database, fixture, rebuilt, until, variant

ONE, TWO, THREE = fixture("wave1-dies"), fixture("wave2-dies"), fixture("bonusround")  # 1300, 11325, 13850


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def sql(db, statement):
    """Runs a statement on the server's database behind its back."""
    if db.startswith("postgres"):
        psql = sorted(glob.glob("/usr/lib/postgresql/*/bin/psql"))[-1]
        subprocess.run([psql, "-q", "-v", "ON_ERROR_STOP=1", db, "-c", statement], check=True, capture_output=True)
    else:
        with sqlite3.connect(db) as connection:
            connection.executescript(statement)


def tool(binary, *arguments):
    """quillorb-server run as a command: its exit status and what it wrote."""
    done = subprocess.run([binary, *arguments], capture_output=True, text=True, timeout=900)
    return done.returncode, done.stdout + done.stderr


def sent(server, replay, name, key=None, status=202):
    answer = server.send(replay, name, key)
    check(answer.status == status, "%s's game gives %d %s" % (name, answer.status, answer.body))
    return answer.json()


def played(server, *ids):
    for game in ids:
        check(server.final(game)["status"] == "verified", "game %d is verified" % game)


def board(server, query=""):
    return [(g["name"], g["id"]) for g in server.get("/api/v1/scores?limit=500" + query).json()["scores"]]


def walk(server, query, limit):
    """Every row of the board, page by page, each page after the one before."""
    rows, after, rank = [], None, 0
    while True:
        page = server.get("/api/v1/scores?limit=%d%s%s" % (limit, query, "&after=" + after if after else "")).json()
        for g in page["scores"]:
            rank += 1
            check(g["rank"] == rank, "rank %d where %d was due" % (g["rank"], rank))
            rows.append((g["name"], g["id"]))
        after = page["next"]
        if not after:
            return rows


def inflated(replay):
    """The file claiming 10 more points than its game reaches: refused."""
    at = 7 + replay[6] + 12
    return replay[:at] + struct.pack("<I", struct.unpack_from("<I", replay, at)[0] + 10) + replay[at + 4:]


def kept(server, name):
    """The name's ranks kept, oldest first, as (rank, game), and its rank now."""
    player = server.get("/api/v1/players/" + name).json()
    return [(p["rank"], p["game"]) for p in player["ranks"]], player["rank"]


def ranking(binary, folder, db):
    server = Server(binary, folder, db, "--workers", "2", "--rate", "100000").start()
    # A second server on the same database, which verifies nothing: its
    # ranking, read before any game, learns of the first's verdicts.
    os.makedirs(os.path.join(folder, "watcher"))
    watcher = Server(binary, os.path.join(folder, "watcher"), db, "--workers", "0").start()
    ada = sent(server, ONE, "Ada")
    played(server, ada["id"])
    check(board(server) == [("Ada", ada["id"])], board(server))
    key = ada["key"]
    # A better game replaces the name's best; a tie or a worse one does not.
    better = sent(server, TWO, "Ada", key)["id"]
    played(server, better)
    tie = sent(server, variant(TWO, 1), "Ada", key)["id"]
    worse = sent(server, variant(ONE, 1), "Ada", key)["id"]
    bob = sent(server, variant(TWO, 2), "Bob")["id"]
    cy = sent(server, THREE, "Cy")["id"]
    played(server, tie, worse, bob, cy)
    expected = [("Cy", cy), ("Ada", better), ("Bob", bob)]
    until(lambda: board(server) == expected, 30, "each name's best, ties by the earlier game: %s" % board(server))
    everything = [("Cy", cy), ("Ada", better), ("Ada", tie), ("Bob", bob), ("Ada", ada["id"]), ("Ada", worse)]
    until(lambda: board(server, "&all=1") == everything, 30, "every game: %s" % board(server, "&all=1"))

    # Enough names for pages, many of them tied: a walk by `after` meets
    # every row once, in the board's order.
    ids = [sent(server, variant(ONE, 10 + k), "Walker%d" % k)["id"] for k in range(12)]
    played(server, *ids)
    for query in ("", "&all=1"):
        whole = until(lambda: len(board(server, query)) == len(expected if not query else everything) + 12 and
                      board(server, query), 30, "the walkers on the board")
        for limit in (1, 4, 7):
            rows = walk(server, query, limit)
            check(rows == whole, "pages of %d%s: %s, the board %s" % (limit, query, rows, whole))
    check(server.get("/api/v1/scores?offset=10000").json()["scores"] == [], "the deepest offset answers")
    for query in ("offset=10001", "offset=-1", "after=1300.5.3&offset=0", "after=x", "after=1300.5",
                  "after=1300.5.3.1", "after=-1.5.3", "after=1300.5.3x", "after=1300.5.9999999999999999"):
        answer = server.get("/api/v1/scores?" + query)
        check(answer.status == 400 and answer.json()["error"], "%s gives %d" % (query, answer.status))
    check(server.get("/?after=x").status == 400, "the page turns away a broken after")
    page = server.get("/?after=" + server.get("/api/v1/scores?limit=2").json()["next"]).body.decode()
    check("<td class=\"n\">3</td>" in page and "Cy" not in page, "the page after the first two goes on at rank 3")
    shown = {query: server.get("/api/v1/scores?limit=500" + query).json() for query in ("", "&all=1")}
    until(lambda: board(watcher) == board(server), 10, "the second server's board: %s" % board(watcher))
    watcher.stop()
    server.stop()

    # The ranking and index of an earlier server, which held each name's
    # best game and score alone: on start the ranking is made again, and the
    # board pages as it did.
    sql(db, "DROP TABLE best; DROP INDEX games_ranked;"
        " CREATE TABLE best (player bigint PRIMARY KEY REFERENCES players(id),"
        " game bigint NOT NULL REFERENCES games(id), score integer NOT NULL);"
        " INSERT INTO best SELECT player, id, score FROM games g WHERE status = 'verified' AND NOT EXISTS"
        " (SELECT 1 FROM games h WHERE h.player = g.player AND h.status = 'verified'"
        " AND (h.score > g.score OR (h.score = g.score AND h.id < g.id)));"
        " CREATE INDEX best_board ON best(score DESC, game);"
        " CREATE INDEX games_board ON games(status, score DESC, id);")
    server.start()
    for query, page in shown.items():
        now = server.get("/api/v1/scores?limit=500" + query).json()
        check(now == page, "the board%s after the upgrade: %s, before it %s" % (query, now, page))
        rows = [(g["name"], g["id"]) for g in page["scores"]]
        check(walk(server, query, 4) == rows, "pages of 4%s after the upgrade" % query)
    server.stop()


def sameplay(binary, folder, db):
    server = Server(binary, folder, db, "--workers", "1", "--rate", "100000").start()
    first = sent(server, ONE, "Ada")
    played(server, first["id"])
    # Another build text under another name, or under the first name: the first game.
    for replay, name, key in [(rebuilt(ONE, 1), "Mallory", None), (rebuilt(ONE, 2), "Ada", first["key"])]:
        check(sent(server, replay, name, key, 200)["id"] == first["id"], "%s's copy is the first game" % name)
    other = sent(server, variant(ONE, 1), "Mallory")["id"]
    check(other != first["id"], "another play is another game")
    played(server, other)
    server.stop()

    # A database of an earlier server: no play hashes, no ranking and no
    # ranks. On start the server makes the first two from the games, and
    # takes everyone's rank from then on.
    sql(db, "DELETE FROM best; UPDATE games SET playhash = NULL; DROP TABLE ranks;")
    server.start()
    check(sent(server, rebuilt(ONE, 3), "Eve", None, 200)["id"] == first["id"], "an old game is found by its play")
    check(board(server) == [("Ada", first["id"]), ("Mallory", other)], board(server))
    check(kept(server, "Ada") == ([(1, None)], 1) and kept(server, "Mallory") == ([(2, None)], 2),
          "%s %s" % (kept(server, "Ada"), kept(server, "Mallory")))
    check("when the hall of fame began keeping them" in server.get("/players/Mallory").body.decode(), "the page")
    server.stop()


def ranks(binary, folder, db):
    # One worker: the games are verified in the order sent.
    server = Server(binary, folder, db, "--workers", "1", "--rate", "100000").start()
    ada = sent(server, ONE, "Ada")
    played(server, ada["id"])
    key = ada["key"]
    bob = sent(server, TWO, "Bob")["id"]
    played(server, bob)
    worse = sent(server, variant(ONE, 1), "Ada", key)["id"]
    played(server, worse)
    cheat = sent(server, inflated(variant(ONE, 2)), "Ada", key)["id"]
    check(server.final(cheat)["status"] == "refused", "the inflated game is refused")
    best = sent(server, THREE, "Ada", key)["id"]
    played(server, best)
    dee = sent(server, inflated(variant(ONE, 3)), "Dee")["id"]
    check(server.final(dee)["status"] == "refused", "Dee's game is refused")
    # A rank each time a game is verified, none for a refused one; Bob's
    # rank 1 stays as it was taken though he is second now.
    check(kept(server, "Ada") == ([(1, ada["id"]), (2, worse), (1, best)], 1), kept(server, "Ada"))
    check(kept(server, "bob") == ([(1, bob)], 2), kept(server, "bob"))
    check(kept(server, "Dee") == ([], None), kept(server, "Dee"))

    # The page draws them, then the rank now, rank 1 at the top, and says
    # them in words; under the pages' policy, with no style or script in it.
    page = server.get("/players/Ada")
    html = page.body.decode()
    check(page.headers["Content-Security-Policy"].startswith("default-src 'none'; style-src 'self';"),
          page.headers["Content-Security-Policy"])
    check("style=" not in html and "<style" not in html and "<script" not in html, html)
    svg = re.search(r'<svg viewBox="0 0 (\d+) \d+" role="img" aria-labelledby="rankstitle ranksdesc">.*?</svg>', html)
    check(svg, html)
    heights = [float(y) for y in re.findall(r'<circle class="\w+" cx="[\d.]+" cy="([\d.]+)"', svg.group(0))]
    check(len(heights) == 4 and heights[0] == heights[2] == heights[3] < heights[1], heights)
    across = [float(x) for x in re.findall(r'cx="([\d.]+)"', svg.group(0))]
    check(across == sorted(across) and max(across) <= int(svg.group(1)), across)
    said = re.search(r'<desc id="ranksdesc">(.*?)</desc>', html).group(1)
    check(re.fullmatch(r"Rank 1 on .+, once game %d was verified; rank 2 on .+, once game %d was verified; "
                       r"rank 1 on .+, once game %d was verified; rank 1 now\." % (ada["id"], worse, best), said), said)
    check("Now rank 1, at best rank 1." in html and "began keeping" not in html, html)
    check("Now rank 2, at best rank 1." in server.get("/players/Bob").body.decode(), "Bob's page")
    check("<svg" not in server.get("/players/Dee").body.decode(), "a name never ranked has a plot")
    server.stop()


def groupcommit(binary, folder, db):
    """Many submissions at once, the server killed right after the last 202:
    every game acknowledged is there after the restart."""
    server = Server(binary, folder, db, "--workers", "0", "--rate", "1000000", "--uploads", "1000").start()
    acknowledged, lock = [], threading.Lock()

    def send(k):
        answer = server.send(variant(ONE, 100 + k), "Many%d" % k)
        check(answer.status == 202, "game %d gives %d %s" % (k, answer.status, answer.body))
        with lock:
            acknowledged.append(answer.json()["id"])

    with concurrent.futures.ThreadPoolExecutor(32) as pool:
        list(pool.map(send, range(200)))
    server.kill()
    check(len(set(acknowledged)) == 200, "200 games, each its own")
    server.start()
    missing = [g for g in acknowledged if server.get("/api/v1/games/%d" % g).status != 200]
    check(not missing, "acknowledged and lost: %s" % missing)
    server.stop()


def backup(binary, folder, db):
    server = Server(binary, folder, db, "--workers", "1", "--rate", "100000").start()
    ids = [sent(server, variant(ONE, k), "Keeper%d" % k)["id"] for k in range(5)]
    played(server, *ids)
    copy = os.path.join(folder, "copy.db")
    if db.startswith("postgres"):
        status, said = tool(binary, "backup", copy, "--db", db)
        check(status == 2 and "pg_dump" in said and not os.path.exists(copy), "PostgreSQL's backup: %d %s" % (status, said))
        status, said = tool(binary, "restore", copy, "--db", db)
        check(status == 2 and "pg_restore" in said, "PostgreSQL's restore: %d %s" % (status, said))
        server.stop()
        return
    # A submission while the copy is made is answered as ever.
    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        during = pool.submit(sent, server, variant(ONE, 99), "During")
        status, said = tool(binary, "backup", copy, "--db", db)
        during = during.result()["id"]
    check(status == 0 and os.path.exists(copy) and not os.path.exists(copy + ".partial"), said)
    before = board(server)
    server.stop()

    # Restored into a new place and served: what was there before the copy.
    elsewhere = os.path.join(folder, "restored")
    os.makedirs(elsewhere)
    restored = os.path.join(elsewhere, "halloffame.db")
    status, said = tool(binary, "restore", copy, "--db", restored)
    check(status == 0, said)
    again = Server(binary, elsewhere, restored, "--workers", "0").start()
    rows = board(again)
    check(all(row in rows for row in before if row[1] != during), "restored %s, served before %s" % (rows, before))
    check(again.get("/api/v1/games/%d/replay" % ids[0]).body == variant(ONE, 0), "a restored replay is the file sent")
    again.stop()

    # What is no hall of fame is not restored, and the database stays whole.
    junk = os.path.join(folder, "junk")
    with open(junk, "wb") as f:
        f.write(b"no database at all" * 100)
    status, said = tool(binary, "restore", junk, "--db", restored)
    check(status == 2 and "quillorb-server:" in said, "a junk restore: %d %s" % (status, said))
    again.start()
    check(board(again) == rows, "the database is as it was")
    again.stop()


def reverify(binary, folder, db):
    server = Server(binary, folder, db, "--workers", "2", "--rate", "100000").start()
    ids = [sent(server, variant(replay, k), "Checked%d" % k)["id"] for k, replay in enumerate((ONE, TWO, ONE))]
    played(server, *ids)
    server.stop()
    status, said = tool(binary, "reverify", "--db", db, "--workers", "2")
    check(status == 0 and "3 games played again: 0 would change" in said, "%d %s" % (status, said))
    # Verdicts this build would not give: a game said refused, and one said to have reached another wave.
    sql(db, "UPDATE games SET status = 'refused', reason = 'edited' WHERE id = %d;"
            "UPDATE games SET wave = 7 WHERE id = %d;" % (ids[0], ids[1]))
    status, said = tool(binary, "reverify", "--db", db)
    check(status == 1 and "0 would change" not in said, "%d %s" % (status, said))
    check("game %d " % ids[0] in said and "game %d " % ids[1] in said and "game %d " % ids[2] not in said, said)
    check("refused (edited), now verified, wave 1" in said and "verified, wave 7, now verified, wave 2" in said, said)


def main():
    binary, kind, scenario = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="quillorb-store-") as folder:
        db, postgres = database(kind, folder)
        try:
            {"board": ranking, "sameplay": sameplay, "groupcommit": groupcommit, "backup": backup,
             "reverify": reverify, "ranks": ranks}[scenario](os.path.abspath(binary), folder, db)
        finally:
            if postgres:
                postgres.stop()
    print("%s on %s: passed" % (scenario, kind))


if __name__ == "__main__":
    main()
