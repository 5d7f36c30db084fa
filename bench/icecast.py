#!/usr/bin/env python3
"""A real streaming server for the benchmark: Debian's icecast2 on 127.0.0.1, fed live by ffmpeg.

The server runs from a configuration file of ours in a temporary folder (never the
system-wide service), bound to loopback only, as the unprivileged user "nobody" when we
are root (icecast2 refuses to run as root). ffmpeg encodes a 440 Hz tone as MP3 at
128 kbit/s in real time (-re) and sends it as the source of one mount; a new stream title
is set through the server's admin interface every few seconds, as a live station would.

Both processes stop by themselves: each runs under timeout(1) with a limit the caller
gives, and each timeout(1) gets SIGTERM when the process that started it dies
(PR_SET_PDEATHSIG), which it passes on.

    python3 bench/icecast.py [--seconds N]    serves until N seconds have passed or Ctrl-C,
                                              printing the listeners' URL
"""
import argparse
import base64
import ctypes
import os
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse
import urllib.request

MOUNT = "/bench.mp3"
PR_SET_PDEATHSIG = 1
UNPRIVILEGED_USER = "nobody"

CONFIG = """<icecast>
  <location>loopback</location>
  <admin>bench@localhost</admin>
  <limits>
    <clients>16</clients>
    <sources>1</sources>
    <queue-size>524288</queue-size>
    <client-timeout>30</client-timeout>
    <header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect>
    <burst-size>{burst_bytes}</burst-size>
  </limits>
  <authentication>
    <source-password>{password}</source-password>
    <relay-password>{password}</relay-password>
    <admin-user>admin</admin-user>
    <admin-password>{password}</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket>
    <port>{port}</port>
    <bind-address>127.0.0.1</bind-address>
  </listen-socket>
  <fileserve>0</fileserve>
  <paths>
    <basedir>{folder}</basedir>
    <logdir>{folder}/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
    <alias source="/" destination="/status.xsl"/>
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>2</loglevel>
    <logsize>1000</logsize>
  </logging>
  <security>
    <chroot>0</chroot>
  </security>
</icecast>
"""


def _die_with_parent():
    """In the child before exec: SIGTERM when the process that started it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def _free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class IcecastStation:
    """icecast2 on loopback with one live MP3 mount, for at most limit_seconds.

    url is what a listener opens. stop() ends the feed and the server (also when they
    have already ended). Raises RuntimeError when icecast2, ffmpeg or the mount do not
    come up within 15 s.
    """

    def __init__(self, limit_seconds, bitrate_kbps=128, title_every=5.0, burst_bytes=65535):
        for program in ("icecast2", "ffmpeg"):
            if shutil.which(program) is None:
                raise RuntimeError("%s is not installed (scripts/install-deps.sh --bench)" % program)
        self._stopped = threading.Event()
        self._password = secrets.token_hex(12)
        self.folder = tempfile.mkdtemp(prefix="sonavire-icecast-")
        os.makedirs(os.path.join(self.folder, "log"))
        self.port = _free_loopback_port()
        self.url = "http://127.0.0.1:%d%s" % (self.port, MOUNT)
        config = os.path.join(self.folder, "icecast.xml")
        with open(config, "w") as f:
            f.write(CONFIG.format(port=self.port, password=self._password, folder=self.folder,
                                  burst_bytes=int(burst_bytes)))
        limit = ["timeout", "--kill-after=5", "%d" % max(1, int(limit_seconds))]
        as_user = []
        if os.geteuid() == 0:
            user = pwd.getpwnam(UNPRIVILEGED_USER)
            os.chmod(self.folder, 0o755)
            os.chmod(config, 0o644)
            os.chown(os.path.join(self.folder, "log"), user.pw_uid, user.pw_gid)
            as_user = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                       "--clear-groups", "--"]
        self._server = subprocess.Popen(
            limit + as_user + ["icecast2", "-c", config], preexec_fn=_die_with_parent,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._feed = None
        try:
            self._wait_for(lambda: self._status(), "icecast2 to listen")
            self._feed = subprocess.Popen(
                limit + ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                         "-ac", "2", "-c:a", "libmp3lame", "-b:a", "%dk" % bitrate_kbps,
                         "-f", "mp3", "-content_type", "audio/mpeg", "-ice_name", "Bench tone",
                         "icecast://source:%s@127.0.0.1:%d%s" % (self._password, self.port, MOUNT)],
                preexec_fn=_die_with_parent, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._wait_for(lambda: MOUNT.encode() in self._status(), "the mount to go live")
        except BaseException:
            self.stop()
            raise
        # A new title every few seconds, as the loopback station sends one.
        self._titles = threading.Thread(target=self._set_titles, args=(title_every,), daemon=True)
        self._titles.start()

    def _admin(self, path):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path))
        token = base64.b64encode(("admin:" + self._password).encode()).decode()
        request.add_header("Authorization", "Basic " + token)
        with urllib.request.urlopen(request, timeout=2) as reply:
            return reply.read(1 << 20)

    def _status(self):
        try:
            return self._admin("/admin/listmounts")
        except OSError:
            return b""

    def _wait_for(self, ready, what):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self._server.poll() is not None:
                raise RuntimeError("icecast2 ended (code %d); see %s/log" % (self._server.returncode, self.folder))
            if ready():
                return
            time.sleep(0.05)
        raise RuntimeError("timed out waiting for %s" % what)

    def _set_titles(self, every):
        number = 0
        while not self._stopped.wait(every):
            number += 1
            query = urllib.parse.urlencode({"mount": MOUNT, "mode": "updinfo",
                                            "song": "Bench tone - title %d" % number})
            try:
                self._admin("/admin/metadata?" + query)
            except OSError:
                pass  # the server is going away; stop() follows

    def stop(self):
        self._stopped.set()
        for proc in (self._feed, self._server):
            if proc is None or proc.poll() is not None:
                continue
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=600.0, help="stop after this long")
    args = parser.parse_args()
    station = IcecastStation(args.seconds + 10)
    print("icecast2 serving", station.url, flush=True)
    try:
        time.sleep(args.seconds)
    except KeyboardInterrupt:
        pass
    finally:
        station.stop()


if __name__ == "__main__":
    main()
