"""The server's tests' tools: the real quillorb-server started on a free
loopback port, a real PostgreSQL started for the test (initdb into a
temporary folder, pg_ctl on a free loopback port, as the postgres user when
run as root), HTTP through the standard library, and replay files made
distinct games by the music's volume at their start (which no frame shows)."""
import contextlib
import glob
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
REPLAYS = os.path.join(SOURCE, "tests", "replays")


def fixture(name):
    with open(os.path.join(REPLAYS, name + ".qbr"), "rb") as f:
        return f.read()


def rebuilt(replay, number):
    """The same game under another build text: a different file, the same play."""
    length = replay[6]
    build = replay[7:7 + length]
    tag = b"#%d" % number
    return replay[:7] + build[:length - len(tag)] + tag + replay[7 + length:]


def variant(replay, number):
    """Another game that plays to the same frames: the music's volume at its
    start is number / 65536 (below 2, the loudest), which only the mixer reads."""
    at = start(replay) + 8
    for _ in range(16):  # the phase and wave fields, varints
        while replay[at] & 0x80:
            at += 1
        at += 1
    at += 4  # fade
    return replay[:at] + struct.pack("<f", number / 65536) + replay[at + 4:]


def start(replay):
    """Where the start state starts in the file."""
    at = 7 + replay[6]
    frames = struct.unpack_from("<I", replay, at + 8)[0]
    at += 16 + 2 + 8 * (frames // 60) + 8
    return at + 4


def tape(replay):
    """Where the tape starts in the file, and its length."""
    at = start(replay)
    at += struct.unpack_from("<I", replay, at - 4)[0]
    return at + 4, struct.unpack_from("<I", replay, at)[0]


def freeport():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def until(check, seconds, what):
    """Waits for `check` to give something true; generous, for a loaded machine."""
    deadline = time.monotonic() + seconds
    while True:
        got = check()
        if got:
            return got
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


class Response:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def json(self):
        return json.loads(self.body)


def request(url, method="GET", body=None, headers=None, timeout=60):
    r = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(r, timeout=timeout) as answer:
            return Response(answer.status, answer.headers, answer.read())
    except urllib.error.HTTPError as e:
        return Response(e.code, e.headers, e.read())


class Server:
    """quillorb-server on a free port, its log in its folder."""

    def __init__(self, binary, folder, db, *options):
        self.binary, self.folder, self.db, self.options = binary, folder, db, list(options)
        self.logs = []
        self.process = None

    def start(self):
        log = os.path.join(self.folder, "server-%d.log" % len(self.logs))
        self.logs.append(log)
        self.process = subprocess.Popen(
            [self.binary, "--listen", "127.0.0.1:0", "--data", self.folder, "--db", self.db, *self.options],
            cwd=SOURCE, stdout=subprocess.DEVNULL, stderr=open(log, "w"))
        port = until(lambda: self._port(log), 60, "the server to listen")
        self.url = "http://127.0.0.1:%s" % port
        return self

    def _port(self, log):
        if self.process.poll() is not None:
            raise AssertionError("the server ended: " + open(log).read())
        found = re.search(r"on http://127\.0\.0\.1:(\d+)/", open(log).read())
        return found and found.group(1)

    def log(self):
        return "".join(open(log).read() for log in self.logs)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            status = self.process.wait(timeout=120)
            assert status == 0, "SIGTERM ended the server with status %d" % status

    def get(self, path):
        return request(self.url + path)

    def send(self, replay, name, key=None):
        headers = {"Content-Type": "application/octet-stream"}
        if key:
            headers["Authorization"] = "Bearer " + key
        return request(self.url + "/api/v1/games?name=" + urllib.parse.quote(name), "POST", replay, headers)

    def final(self, game, seconds=300):
        """The game's record once it has been played."""
        def played():
            record = self.get("/api/v1/games/%d" % game).json()
            return record if record["status"] != "queued" else None
        return until(played, seconds, "game %d to be played" % game)


class Postgres:
    """A PostgreSQL server of the test's own, removed when it stops."""

    def __init__(self):
        found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        if not found:
            raise SystemExit("PostgreSQL is not installed (tools/setup --tests installs it)")
        self.bin = os.path.dirname(found[-1])
        self.folder = tempfile.mkdtemp(prefix="quillorb-pg-")
        self.port = freeport()
        self.root = os.getuid() == 0
        if self.root:
            os.chmod(self.folder, 0o755)
            shutil.chown(self.folder, "postgres", "postgres")
        data = os.path.join(self.folder, "data")
        self._run("initdb", "-D", data, "-U", "postgres", "-A", "trust", "--no-sync")
        self._run("pg_ctl", "-D", data, "-l", os.path.join(self.folder, "log"), "-w", "-t", "120", "-o",
                  "-p %d -k %s -c listen_addresses=127.0.0.1 -c max_connections=200" % (self.port, self.folder),
                  "start")
        self.data = data
        self.url = "postgresql://postgres@127.0.0.1:%d/postgres" % self.port

    def _run(self, tool, *args):
        command = [os.path.join(self.bin, tool), *args]
        if self.root:
            command = ["runuser", "-u", "postgres", "--", *command]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)

    def stop(self):
        try:
            self._run("pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop")
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


def database(kind, folder):
    """The --db of `kind` and the PostgreSQL to stop afterwards, if any."""
    if kind == "sqlite":
        return os.path.join(folder, "halloffame.db"), None
    postgres = Postgres()
    return postgres.url, postgres


def run(scenarios, postgres_too=False):
    """Runs the scenario the command line names (SERVER sqlite|postgresql
    SCENARIO) in a temporary folder on its database: it is given the server,
    the folder and the --db, and with `postgres_too` the PostgreSQL started
    for it (None on SQLite)."""
    binary, kind, scenario = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="quillorb-server-") as folder:
        db, postgres = database(kind, folder)
        try:
            scenarios[scenario](os.path.abspath(binary), folder, db, *((postgres,) if postgres_too else ()))
        finally:
            if postgres:
                postgres.stop()
    print("%s on %s: passed" % (scenario, kind))


@contextlib.contextmanager
def scratch(kind):
    """A temporary folder and a database of `kind` in it, both gone afterwards."""
    with tempfile.TemporaryDirectory(prefix="quillorb-server-") as folder:
        db, postgres = database(kind, folder)
        try:
            yield folder, db, postgres
        finally:
            if postgres:
                postgres.stop()
