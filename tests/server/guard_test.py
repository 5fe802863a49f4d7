"""The hall of fame's guard against impostors and hostile games, through real
HTTP on loopback against the real quillorb-server and a real database.
    python3 tests/server/guard_test.py SERVER sqlite|postgresql SCENARIO [LONGGAME]
SCENARIO: names (names that look alike are one name; old databases rekeyed on
SQLite), box (the verifier's environment, user, limits, process group and
system call filter, and a server stopped while it plays), descriptors (a
verifier that cannot start for want of descriptors: its game waits, never
refused; a game cut short again and again is), fulldisk (the workers back off from a full disk and lose nothing),
storefault (on PostgreSQL: the database gone while a game is played).
LONGGAME is build/quillorb_longgame, for box, fulldisk and storefault."""
import os
import pwd
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

from harness import Server, fixture, scratch, until, variant


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def names(binary, folder, db):
    server = Server(binary, folder, db, "--workers", "1", "--rate", "100000").start()
    game = fixture("wave1-dies")
    count = iter(range(1, 1000))

    def send(name, key=None):
        return server.send(variant(game, next(count)), name, key)

    first = send("Ada")
    check(first.status == 202, first.body)
    key = first.json()["key"]
    cyrillic = send("аре")
    check(cyrillic.status == 202, "a name in Cyrillic alone is a name: %s" % cyrillic.body)

    # Each of these is "Ada" (or the Cyrillic "аре") to a reader's eye: the
    # same player, which takes only the first name's key.
    same = [("ADA", key, "Ada"), (" ada ", key, "Ada"), ("Ａｄａ", key, "Ada"), ("𝐀𝐝𝐚", key, "Ada"),
            ("𝔄𝔡𝔞", key, "Ada"), ("ape", cyrillic.json()["key"], "аре")]
    for name, owner, kept in same:
        for given in (None, "0" * 32):
            answer = send(name, given)
            check(answer.status == 401 and answer.json()["error"],
                  "%r with key %r gives %d %s" % (name, given, answer.status, answer.body))
        answer = send(name, owner)
        check(answer.status == 202 and "key" not in answer.json(), "%r with its key: %s" % (name, answer.body))
        check(server.final(answer.json()["id"])["name"] == kept, "the game is the first name's")

    refused = [("Аda", "one script"), ("Αda", "one script"), ("Adа", "one script"), ("Ada\u2007", "space"),
               ("Ada\u202f", "space"), ("Ada\u00a0Byron", "space"), ("\u3000Ada", "space"),
               ("Ada\ue000", "private-use"), ("Ada\u0600", "formatting"), ("Ada\u200d", "formatting"), ("Ada\u3164", "formatting"),
               ("Ada\U000e0041", "formatting"), ("Ada\U0003fffe", "assigned"), ("\u2800", "letter, digit"),
               ("\u2800\u2800", "letter, digit"), ("\u0301\u0302", "letter, digit"), ("a\u0301\u0301", "mark"),
               ("bad\x01name", "control"), ("", "1 to 16"), ("   ", "1 to 16"), ("A" * 17, "1 to 16"),
               ("\ufdfa", "1 to 16")]
    for name, why in refused:
        answer = send(name)
        error = answer.status == 400 and answer.json()["error"]
        check(error and why in error and "\n" not in error, "%r gives %d %s" % (name, answer.status, answer.body))

    # Names of one script each, Japanese's three counted as one, and a space
    # between words.
    for name in ["Ἀθηνᾶ", "山田タロウ", "Ada Lovelace", "R2-D2"]:
        answer = send(name)
        check(answer.status == 202, "%r gives %d %s" % (name, answer.status, answer.body))
        check(server.final(answer.json()["id"])["name"] == name, "kept as written")
    wide = send("Ｗｉｄｅ")
    check(wide.status == 202 and server.final(wide.json()["id"])["name"] == "Wide", "kept in its plain form")
    check(server.get("/api/v1/players/%EF%BC%A1%EF%BD%84%EF%BD%81").json()["name"] == "Ada", "found by a look-alike")
    server.stop()
    if db.endswith(".db"):
        rekeyed(server, db, key)


def rekeyed(server, db, adakey):
    """A database from before names were told apart by their skeletons, where
    "Ada" and a look-alike both play: after the start both keys still work,
    each for its own player, and the name is the older's."""
    late = server.start().send(variant(fixture("wave2-dies"), 1), "Lateplayer")
    latekey = late.json()["key"]
    server.stop()
    with sqlite3.connect(db) as c:
        # The lower-case keys of the older rule, and a look-alike it let in.
        c.execute("UPDATE players SET folded = lower(name)")
        c.execute("UPDATE players SET name = 'ΑDA', folded = 'αda' WHERE name = 'Lateplayer'")
    server.start()
    check("names keyed by their skeletons" in server.log(), "the start rekeys the names")
    for number, (key, name) in enumerate([(adakey, "Ada"), (latekey, "ΑDA")]):
        answer = server.send(variant(fixture("bonusround"), number), "Ada", key)
        check(answer.status == 202, "the key of %r: %d %s" % (name, answer.status, answer.body))
        check(server.final(answer.json()["id"])["name"] == name, "the game goes to %r" % name)
    check(server.send(variant(fixture("bonusround"), 9), "ADA").status == 401, "the name without a key")
    check(server.get("/api/v1/players/ada").json()["name"] == "Ada", "the older keeps the name")
    server.stop()


def verifiers(server):
    """The server's worker processes now."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % pid) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent == server.process.pid:
                found.append(int(pid))
        except (OSError, ValueError, IndexError):
            continue
    return found


def status(pid, field):
    with open("/proc/%d/status" % pid) as f:
        return next(line.split(":", 1)[1].split() for line in f if line.startswith(field + ":"))


def limits(pid):
    with open("/proc/%d/limits" % pid) as f:
        return {fields[0]: fields[1] for fields in (re.split(r"\s{2,}", line.strip()) for line in f.readlines()[1:])}


def ready(server):
    """Waits for the server to have played its own test game, so that the
    next verifier is a game's."""
    until(lambda: server.get("/readyz").status == 200, 120, "the server to be ready")


def playing(server):
    """The worker process once it plays (its filter on), stopped where it is."""
    def found():
        for pid in verifiers(server):
            try:
                if status(pid, "Seccomp") == ["2"]:
                    os.kill(pid, signal.SIGSTOP)
                    return pid
            except (OSError, StopIteration):
                continue
        return None
    return until(found, 120, "a verifier to play")


def longgame(tool, folder):
    """A game of ten minutes, which takes a verifier long enough to be seen.
    The tool makes the same file from the same arguments, so one made by
    this build of it, in the build's folder (where ctest runs this), serves
    again: under the sanitizers it takes minutes to make."""
    kept = os.path.abspath("long-36000-%d.qbr" % os.stat(tool).st_mtime_ns)
    if not os.path.exists(kept):
        made = os.path.join(folder, "long.qbr")
        subprocess.run([tool, made, "36000", "7"], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=900)
        shutil.copy(made, kept + ".%d" % os.getpid())
        os.replace(kept + ".%d" % os.getpid(), kept)
    with open(kept, "rb") as f:
        return f.read()


def box(binary, folder, db, long):
    """The verifier holds nothing of the server's: no environment, not its
    user, no processes or files of its own, a group killed whole."""
    os.environ["PGPASSWORD"] = "secret"
    server = Server(binary, folder, db, "--workers", "1", "--lease", "5").start()
    ready(server)
    nobody = pwd.getpwnam("nobody")
    check("games are played as nobody" in server.log(), "a server started as root plays games as nobody")

    sent = server.send(long, "Longplayer")
    check(sent.status == 202, sent.body)
    game = sent.json()["id"]
    pid = playing(server)
    with open("/proc/%d/environ" % pid, "rb") as f:
        check(f.read() == b"", "the verifier's environment is empty")
    check(status(pid, "Uid")[0] == str(nobody.pw_uid) and status(pid, "Gid")[0] == str(nobody.pw_gid),
          "the verifier runs as nobody")
    check(status(pid, "Groups") == [], "with no groups of the server's")
    check(status(pid, "NoNewPrivs") == ["1"], "and no way to gain privileges")
    check(os.getpgid(pid) == pid, "the verifier leads a process group of its own")
    got = limits(pid)
    with open(binary, "rb") as f:
        # The sanitizers' shadow memory needs terabytes of address space.
        memory = "unlimited" if b"__asan_init" in f.read() else str(1 << 30)
    check(got["Max processes"] == "0" and got["Max file size"] == "0" and got["Max open files"] == "32" and
          got["Max cpu time"] == "120" and got["Max core file size"] == "0" and got["Max address space"] == memory,
          got)
    check(sorted(os.listdir("/proc/%d/fd" % pid)) == ["0", "1", "2"], "only its stdin, stdout and stderr are open")

    # Stopped while it plays: the process goes with the server, and the game
    # back to the queue, to be verified after the start.
    server.stop()
    check(not os.path.exists("/proc/%d" % pid), "the verifier outlived the server")
    check("goes back to the queue: the server stopped" in server.log(), server.log())
    with sqlite3.connect(db) as c:
        check(c.execute("SELECT status, tries FROM games WHERE id = ?", (game,)).fetchone() == ("queued", 0),
              "queued again, the stop not counted as a try")
    server.start()
    record = server.final(game)
    check(record["status"] == "verified" and record["frames"] == 36000, record)
    server.stop()
    check("secret" not in server.log(), "the log shows no secret")

    # Games are never played as root, nor as no one.
    for user, said in [("root", "never played as root"), ("nosuchuserhere", "there is no user nosuchuserhere")]:
        refused = subprocess.run([binary, "--listen", "127.0.0.1:0", "--db", db, "--verifier-user", user],
                                 capture_output=True, text=True, timeout=120)
        check(refused.returncode == 2 and said in refused.stderr, "--verifier-user %s: %s" % (user, refused.stderr))


def pipes(pid):
    """The pipes the process holds open."""
    found = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            found += [fd] if os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("pipe:") else []
        except OSError:
            continue
    return sorted(found)


def storefault(binary, folder, db, long, postgres):
    """The database goes away while a game is played, so its lease cannot be
    renewed: the verifier is killed and reaped, no pipe is left, and the game
    is verified once the database is back."""
    server = Server(binary, folder, db, "--workers", "1", "--lease", "3").start()
    ready(server)
    before = pipes(server.process.pid)
    sent = server.send(long, "Steadfast")
    check(sent.status == 202, sent.body)
    pid = playing(server)
    postgres._run("pg_ctl", "-D", postgres.data, "-m", "fast", "-w", "stop")
    until(lambda: "goes back to the queue: the store failed while it played" in server.log(), 120,
          "the renewal to fail")
    until(lambda: not os.path.exists("/proc/%d" % pid), 30, "the verifier to be reaped")
    check(pipes(server.process.pid) == before, "no pipe left: %s for %s" % (pipes(server.process.pid), before))
    postgres._run("pg_ctl", "-D", postgres.data, "-l", os.path.join(postgres.folder, "log"), "-w", "-t", "120", "-o",
                  "-p %d -k %s -c listen_addresses=127.0.0.1" % (postgres.port, postgres.folder), "start")
    record = server.final(sent.json()["id"], 300)
    check(record["status"] == "verified", record)
    check("verification: going on" in server.log(), "the end of the fault is told")
    server.stop()


def descriptors(binary, folder, db):
    """Out of descriptors, the verifier cannot start: its game waits in the
    queue and is verified once there are descriptors again."""
    server = Server(binary, folder, db, "--workers", "1").start()
    game = fixture("wave1-dies")
    key = server.send(variant(game, 0), "Frugal").json()["key"]
    first = server.final(1)
    check(first["status"] == "verified", first)
    pid = server.process.pid
    # Room for the connection that brings the game and little else: not for
    # the verifier's pipes.
    open_now = len(os.listdir("/proc/%d/fd" % pid))
    soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (open_now + 3, hard))
    sent = server.send(variant(game, 1), "Frugal", key)
    check(sent.status == 202, sent.body)
    until(lambda: "goes back to the queue: the verifier could not start: Too many open files" in server.log(), 60,
          "the verifier to fail to start")
    time.sleep(3)
    check(server.get("/api/v1/games/%d" % sent.json()["id"]).json()["status"] == "queued", "the game waits")
    check(server.log().count("verification: the verifier could not start") == 1, "told once: " + server.log())
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (soft, hard))
    record = server.final(sent.json()["id"], 120)
    check(record["status"] == "verified", record)
    check("verification: going on" in server.log(), "the end of the fault is told")
    server.stop()

    # A game whose plays were cut short again and again (the server killed
    # each time) is refused with the reason, so that no file stops the queue.
    with sqlite3.connect(db) as c:
        c.execute("UPDATE games SET status = 'queued', wave = NULL, tries = 5 WHERE id = ?", (record["id"],))
    server.start()
    cut = server.final(record["id"])
    check(cut["status"] == "refused" and "cut short 5 times" in cut["reason"], cut)
    server.stop()


def fulldisk(binary, folder, db, long):
    """A disk that fills while a game is played: the worker cannot write the
    result, backs off with a line when that starts and one when it ends, and
    the game is verified once there is room."""
    disk = os.path.join(folder, "disk")
    os.makedirs(disk)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", disk], check=True)
    try:
        db = os.path.join(disk, "halloffame.db")
        server = Server(binary, folder, db, "--workers", "1", "--lease", "3").start()
        game = fixture("wave1-dies")
        sent = server.send(long, "Roomy")
        check(sent.status == 202, sent.body)
        key = sent.json()["key"]
        played = playing(server)
        filler = os.path.join(disk, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
        try:
            while True:
                os.write(fd, b"\0" * 65536)
        except OSError:
            os.close(fd)
        answer = server.send(game, "Roomy", key)
        check(answer.status >= 500, "nothing is taken onto a full disk: %d" % answer.status)
        # The worker's keepalive may have met the full disk first and ended
        # the play already.
        try:
            os.kill(played, signal.SIGCONT)
        except ProcessLookupError:
            pass
        until(lambda: "verification: the store failed" in server.log(), 60, "the worker to find the disk full")
        time.sleep(6)
        told = [line for line in server.log().splitlines() if line.startswith("verification: the store failed")]
        check(told and len(told) == len(set(told)), "each fault told once, not every second: " + server.log())
        os.remove(filler)
        until(lambda: "verification: going on" in server.log(), 120, "the worker to go on")
        again = server.send(game, "Roomy", key)
        check(again.status == 202, again.body)
        check(server.final(again.json()["id"])["status"] == "verified", "verified once there is room")
        check(server.final(sent.json()["id"])["status"] == "verified", "nothing acknowledged is lost")
        server.stop()
    finally:
        subprocess.run(["umount", "-l", disk])


def main():
    binary, kind, scenario = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    with scratch(kind) as (folder, db, postgres):
        if scenario in ("names", "descriptors"):
            {"names": names, "descriptors": descriptors}[scenario](binary, folder, db)
        elif scenario == "storefault":
            storefault(binary, folder, db, longgame(sys.argv[4], folder), postgres)
        else:
            {"box": box, "fulldisk": fulldisk}[scenario](binary, folder, db, longgame(sys.argv[4], folder))
    print("%s on %s: passed" % (scenario, kind))


if __name__ == "__main__":
    main()
