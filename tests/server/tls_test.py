"""The hall of fame behind a real TLS front end, Debian's nginx or Caddy,
each configured with docs/server.md's own example (its addresses and
certificate swapped for the test's), in front of the real server with
--trust-proxy. A test CA and the front end's certificate are made with
openssl; every request goes through HTTPS with that CA verified, from
loopback addresses of its own (127.0.0.2, 127.0.0.3), so that the server can
tell the clients apart only by what the front end puts in X-Forwarded-For.
    python3 tests/server/tls_test.py SERVER nginx|caddy"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile

from harness import SOURCE, Server, fixture, freeport, until

SITE_PAGE = b"<!doctype html><title>Quillorb</title>\n"
STS = "max-age=63072000"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def openssl(folder, *arguments):
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True, timeout=120)


def certificates(folder):
    """A CA of the test's own, and a certificate it signed for 127.0.0.1."""
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl(folder, "req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quillorb test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl(folder, "req", *key, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    openssl(folder, "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


def documented(language):
    """The example in `language` of docs/server.md."""
    with open(os.path.join(SOURCE, "docs", "server.md")) as f:
        blocks = re.findall(r"```%s\n(.*?)```" % language, f.read(), re.S)
    check(len(blocks) == 1, "docs/server.md has %d %s examples" % (len(blocks), language))
    return blocks[0]


def swapped(block, swaps):
    for pattern, replacement in swaps:
        block, found = re.subn(pattern, replacement, block)
        check(found == 1, "the documented example has no %r" % pattern)
    return block


def program(name):
    found = shutil.which(name) or os.path.join("/usr/sbin", name)
    check(os.access(found, os.X_OK), "%s is not installed (tools/setup --tests installs it)" % name)
    return found


def nginx(folder, port, upstream):
    """The documented server block in an nginx.conf of the test's own: the command and its environment."""
    block = swapped(documented("nginx"), [
        (r"\n\s*listen \[::\]:443 ssl http2;", ""),
        (r"listen 443 ssl http2;", "listen 127.0.0.1:%d ssl;" % port),
        (r"ssl_certificate /\S+;", "ssl_certificate %s/server.pem;" % folder),
        (r"ssl_certificate_key /\S+;", "ssl_certificate_key %s/server.key;" % folder),
        (r"proxy_pass http://127\.0\.0\.1:8080;", "proxy_pass http://127.0.0.1:%d;" % upstream)])
    temporary = "".join("    %s_temp_path %s/%s;\n" % (kind, folder, kind)
                        for kind in ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"])
    configuration = os.path.join(folder, "nginx.conf")
    with open(configuration, "w") as f:
        f.write("daemon off;\nworker_processes 1;\npid %s/nginx.pid;\nerror_log %s/error.log info;\n"
                "events { worker_connections 64; }\nhttp {\n    access_log %s/access.log;\n%s%s}\n"
                % (folder, folder, folder, temporary, block))
    return [program("nginx"), "-p", folder, "-c", configuration, "-e", os.path.join(folder, "error.log")], os.environ


def caddy(folder, port, upstream):
    """The documented site in a Caddyfile of the test's own, which fetches no
    certificate, serves no plain HTTP on port 80 and keeps its state in the folder."""
    block = swapped(documented("caddyfile"), [
        (r"halloffame\.example\.org \{", "https://127.0.0.1:%d {\n\ttls %s/server.pem %s/server.key"
         % (port, folder, folder)),
        (r"reverse_proxy 127\.0\.0\.1:8080", "reverse_proxy 127.0.0.1:%d" % upstream)])
    configuration = os.path.join(folder, "Caddyfile")
    with open(configuration, "w") as f:
        f.write("{\n\tadmin off\n\tauto_https off\n\thttp_port %d\n}\n%s" % (freeport(), block))
    return ([program("caddy"), "run", "--config", configuration, "--adapter", "caddyfile"],
            dict(os.environ, HOME=folder, XDG_DATA_HOME=folder, XDG_CONFIG_HOME=folder))


class Client:
    """HTTPS to the front end from loopback address `source`, the CA verified."""

    def __init__(self, port, cafile, source):
        self.port, self.source = port, source
        self.context = ssl.create_default_context(cafile=cafile)

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context, timeout=60,
                                                 source_address=(self.source, 0))
        try:
            connection.request(method, path, body=body, headers=headers or {})
            answer = connection.getresponse()
            answer.body = answer.read()
            check(answer.getheader("Strict-Transport-Security") == STS,
                  "%s %s came without Strict-Transport-Security: %s" % (method, path, answer.getheaders()))
            return answer
        finally:
            connection.close()

    def send(self, replay, name, headers=None):
        return self.request("POST", "/api/v1/games?name=" + name, replay,
                            {"Content-Type": "application/octet-stream", **(headers or {})})

    def verified(self, game):
        def played():
            record = json.loads(self.request("GET", "/api/v1/games/%d" % game).body)
            return record if record["status"] != "queued" else None
        record = until(played, 300, "game %d to be played" % game)
        check(record["status"] == "verified", "refused behind the front end: %s" % record)
        return record


def main():
    binary, kind = os.path.abspath(sys.argv[1]), sys.argv[2]
    folder = tempfile.mkdtemp(prefix="quillorb-tls-")
    # nginx's workers run as another user when it is started as root; they
    # keep request bodies in the folder.
    os.chmod(folder, 0o755)
    site = os.path.join(folder, "site")
    os.mkdir(site)
    with open(os.path.join(site, "index.html"), "wb") as f:
        f.write(SITE_PAGE)
    server = Server(binary, folder, os.path.join(folder, "halloffame.db"),
                    "--trust-proxy", "--rate", "2", "--site", site).start()
    front = None
    try:
        certificates(folder)
        port = freeport()
        command, environment = {"nginx": nginx, "caddy": caddy}[kind](folder, port, int(server.url.rsplit(":", 1)[1]))
        said = os.path.join(folder, kind + ".out")
        front = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL, stderr=open(said, "w"))

        def accepting():
            check(front.poll() is None, "%s ended: %s" % (kind, open(said).read()))
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        until(accepting, 60, kind + " to listen")
        cafile = os.path.join(folder, "ca.pem")
        ada, bea = Client(port, cafile, "127.0.0.2"), Client(port, cafile, "127.0.0.3")

        # Only the test's CA vouches for the front end.
        stranger = http.client.HTTPSConnection("127.0.0.1", port, context=ssl.create_default_context(), timeout=60)
        try:
            stranger.request("GET", "/")
            raise AssertionError("the front end's certificate passed without the test's CA")
        except ssl.SSLCertVerificationError:
            pass
        finally:
            stranger.close()

        # Games sent through HTTPS, the name's key coming back through it. The
        # limit (two a minute) trips for the client that sent too many,
        # whatever it writes in its own X-Forwarded-For, and for no one else
        # behind the same front end. The limit is decided from the header
        # alone: the refused file, sent whole all the same, must not turn the
        # answer into the front end's 502.
        first = ada.send(fixture("wave1-dies"), "Ada")
        check(first.status == 202, "a game through the front end gives %d %s" % (first.status, first.body))
        sent = json.loads(first.body)
        second = ada.send(fixture("wave2-dies"), "Ada", {"Authorization": "Bearer " + sent["key"]})
        check(second.status == 202, "a second game gives %d %s" % (second.status, second.body))
        for forged in ["198.51.100.7", "198.51.100.8, 203.0.113.9"]:
            third = ada.send(fixture("bonusround"), "Ada", {"Authorization": "Bearer " + sent["key"], "X-Forwarded-For": forged})
            check(third.status == 429 and int(third.getheader("Retry-After")) > 0,
                  "a third game a minute, claiming %s, gives %d %s" % (forged, third.status, third.body))
        other = bea.send(fixture("bonusround"), "Bea")
        check(other.status == 202, "another client behind the same front end gives %d %s" % (other.status, other.body))
        for game in [first, second, other]:
            bea.verified(json.loads(game.body)["id"])

        # The board and the API, as players read them.
        def ranked():
            scores = json.loads(bea.request("GET", "/api/v1/scores").body)["scores"]
            return sorted(g["name"] for g in scores) == ["Ada", "Bea"] and scores
        until(ranked, 30, "both names on the board")
        board = bea.request("GET", "/")
        check(board.status == 200 and board.getheader("Content-Type").startswith("text/html") and
              b"Ada" in board.body and b"Bea" in board.body, "the board gives %d" % board.status)

        # The browser build's folder, with the header its page looks for.
        for method in ["GET", "HEAD"]:
            play = bea.request(method, "/play/")
            check(play.status == 200 and play.getheader("X-Hall-Of-Fame") == "/api/v1/" and
                  play.body == (SITE_PAGE if method == "GET" else b""),
                  "%s /play/ gives %d %s %s" % (method, play.status, play.getheaders(), play.body))

        # The metrics are for this machine only.
        check(bea.request("GET", "/metrics").status == 403, "the front end passes /metrics on")
    finally:
        if front and front.poll() is None:
            front.send_signal(signal.SIGTERM)
            front.wait(timeout=60)
        server.stop()
    shutil.rmtree(folder, ignore_errors=True)
    print("behind %s: passed" % kind)


if __name__ == "__main__":
    main()
