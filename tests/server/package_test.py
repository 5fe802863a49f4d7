"""The Debian package quillorb-server as an operator meets it: made by cpack
from the build, installed with apt, the server started by its unit's own
command line (ExecStart with the EnvironmentFile's variables, as systemd
reads them) as the package's user, a game sent and verified; removed, the
hall of fame stays; purged, nothing of it stays.
    python3 tests/server/package_test.py CPACK BUILD-DIR
It installs into this machine, so it needs root and apt; elsewhere it is
skipped (status 77)."""
import configparser
import os
import pwd
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

from harness import fixture, freeport, request, until

SKIPPED = 77
PACKAGE = "quillorb-server"
UNIT = "/lib/systemd/system/quillorb-server.service"
CONFIG = "/etc/quillorb-server.conf"
STATE = "/var/lib/quillorb-server"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run(*command, **options):
    """Runs a command; its output, or an error that shows it."""
    done = subprocess.run(command, capture_output=True, text=True, timeout=900, **options)
    check(done.returncode == 0, "%s gave %d: %s%s" % (" ".join(command), done.returncode, done.stdout, done.stderr))
    return done.stdout


def apt(*arguments):
    # Other installs on this machine may hold dpkg's lock for a while.
    run("apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", *arguments,
        env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def status():
    done = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else "not-installed"


def make(cpack, build, folder):
    """The server's package alone, made from the build's CPack configuration."""
    run(cpack, "-G", "DEB", "-B", folder, "--config", os.path.join(build, "CPackConfig.cmake"),
        "-D", "CPACK_COMPONENTS_ALL=server")
    debs = [f for f in os.listdir(folder) if re.fullmatch(r"quillorb-server_[^_]+_[^_]+\.deb", f)]
    check(len(debs) == 1, "cpack made %s" % os.listdir(folder))
    deb = os.path.join(folder, debs[0])
    depends = run("dpkg-deb", "-f", deb, "Depends")
    for package in ["adduser", "libsqlite3-0", "libpq5", "libc6"]:
        check(re.search(r"(^|, )%s( |,|$)" % package, depends), "the package does not depend on %s: %s" % (package, depends))
    return deb


def installed():
    """What apt installed: the user, its state folder, the conffile, a unit systemd takes."""
    user = pwd.getpwnam(PACKAGE)
    check(user.pw_uid < 1000 and user.pw_dir == STATE and user.pw_shell.endswith("nologin"),
          "not a system user: %s" % (user,))
    state = os.stat(STATE)
    check(state.st_uid == user.pw_uid and stat.S_IMODE(state.st_mode) == 0o750,
          "%s is %o, owned by %d" % (STATE, stat.S_IMODE(state.st_mode), state.st_uid))
    conffiles = run("dpkg-query", "-W", "-f=${Conffiles}", PACKAGE)
    check(CONFIG in conffiles, "%s is not a conffile: %r" % (CONFIG, conffiles))
    check(os.access("/usr/bin/quillorb-server", os.X_OK), "no /usr/bin/quillorb-server")
    # Warnings leave the status 0: none may name the unit.
    verified = subprocess.run(["systemd-analyze", "verify", UNIT], capture_output=True, text=True, timeout=120)
    check(verified.returncode == 0 and "quillorb-server" not in verified.stdout + verified.stderr,
          "systemd-analyze verify: %s%s" % (verified.stdout, verified.stderr))
    # The hardening stays: systemd rates the unit's exposure from 0 (none) to 10.
    security = run("systemd-analyze", "security", "--offline=yes", UNIT)
    exposure = re.search(r"Overall exposure level for quillorb-server\.service: ([\d.]+)", security)
    check(exposure and float(exposure.group(1)) <= 2.0, "the unit is exposed: %s" % security[-300:])
    return user


def environmentfile(path):
    """KEY=VALUE lines, comments and quotes as systemd reads them."""
    variables = {}
    for line in open(path):
        line = line.strip()
        if line and not line.startswith(("#", ";")):
            key, value = line.split("=", 1)
            words = shlex.split(value)
            variables[key.strip()] = " ".join(words)
    return variables


def unitcommand():
    """The unit's ExecStart as systemd expands it, its user, folder and environment."""
    unit = configparser.ConfigParser(strict=False, interpolation=None)
    unit.optionxform = str
    unit.read(UNIT)
    service = unit["Service"]
    variables = environmentfile(service["EnvironmentFile"].lstrip("-"))
    command = []
    for word in shlex.split(service["ExecStart"]):
        # $NAME alone is split into words, ${NAME} is one.
        if re.fullmatch(r"\$\w+", word):
            command += variables.get(word[1:], "").split()
        else:
            command.append(re.sub(r"\$\{(\w+)\}", lambda m: variables.get(m.group(1), ""), word))
    return command, service["User"], service["WorkingDirectory"], variables


def serve(folder, user):
    """The server started as its unit starts it, a game sent and verified, stopped."""
    # The operator's edit: a port of the test's own.
    port = freeport()
    with open(CONFIG) as f:
        config = f.read()
    check("127.0.0.1:8080" in config, "the default options do not listen on 127.0.0.1:8080: " + config)
    with open(CONFIG, "w") as f:
        f.write(config.replace("127.0.0.1:8080", "127.0.0.1:%d" % port))

    command, username, workdir, variables = unitcommand()
    check(username == user.pw_name, "the unit runs as %s" % username)
    check("--trust-proxy" in command, "the default options do not trust the local proxy: %s" % command)
    # As the user, with no capabilities and no new privileges, as the unit has it.
    log = os.path.join(folder, "server.log")
    process = subprocess.Popen(
        ["setpriv", "--reuid", username, "--regid", username, "--init-groups", "--no-new-privs",
         "--inh-caps=-all", "--bounding-set=-all", "--", *command],
        cwd=workdir, env=dict(variables, PATH="/usr/sbin:/usr/bin:/sbin:/bin"),
        stdout=subprocess.DEVNULL, stderr=open(log, "w"))
    try:
        def listening():
            check(process.poll() is None, "the server ended: " + open(log).read())
            return "on http://127.0.0.1:%d/" % port in open(log).read()
        until(listening, 60, "the installed server to listen")
        url = "http://127.0.0.1:%d" % port
        sent = request(url + "/api/v1/games?name=Operator", "POST", fixture("wave1-dies"),
                       {"Content-Type": "application/octet-stream"})
        check(sent.status == 202, "a game sent gives %d %s" % (sent.status, sent.body))

        def played():
            record = request(url + sent.json()["url"]).json()
            return record if record["status"] != "queued" else None
        record = until(played, 300, "the game to be played")
        check(record["status"] == "verified", "the installed server refused an honest game: %s\n%s" %
              (record, open(log).read()))
        database = os.path.join(STATE, "halloffame.db")
        check(os.path.exists(database) and os.stat(database).st_uid == user.pw_uid,
              "the database is not the user's, in %s: %s" % (STATE, os.listdir(STATE)))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=120)
    check(process.returncode == 0, "SIGTERM ended the server with %d: %s" % (process.returncode, open(log).read()))


def main():
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        print("skipped: installing a package needs root and apt")
        return SKIPPED
    cpack, build = sys.argv[1:3]
    check(status() == "not-installed", "%s is installed on this machine already: this test installs and purges "
          "its own" % PACKAGE)
    folder = tempfile.mkdtemp(prefix="quillorb-package-")
    os.chmod(folder, 0o755)  # apt's downloader reads the package as its own user
    try:
        deb = make(cpack, build, folder)
        apt("install", deb)
        user = installed()
        serve(folder, user)

        # Removed, the server's data and options stay for a later install.
        apt("remove", PACKAGE)
        check(status() == "config-files", "after apt remove the package is %s" % status())
        check(os.path.exists(os.path.join(STATE, "halloffame.db")) and os.path.exists(CONFIG),
              "apt remove took the hall of fame or its options")
        check(not os.path.exists(UNIT) and not os.path.exists("/usr/bin/quillorb-server"), "apt remove left the program")

        apt("purge", PACKAGE)
        check(status() == "not-installed", "after apt purge the package is %s" % status())
        for path in [STATE, CONFIG]:
            check(not os.path.exists(path), "apt purge left " + path)
        for database in ["passwd", "group"]:
            found = subprocess.run(["getent", database, PACKAGE], capture_output=True)
            check(found.returncode != 0, "apt purge left the %s entry %s" % (database, found.stdout))
    finally:
        if status() != "not-installed":
            apt("purge", PACKAGE)
        shutil.rmtree(folder, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
