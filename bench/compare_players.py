#!/usr/bin/env python3
"""Side-by-side measurement of Sonavire and other players, on three servers.

First the window with no station, idle: CPU per thread over a minute. Then, on the
loopback test station (with its 2 s burst, and with none, as a plain real-time server
sends) and on Icecast 2 fed live by ffmpeg (bench/icecast.py), each player for several
rounds: time from the user's action to the first audible sample on a PulseAudio null
sink's monitor, the longest silence in the 5 s after that first sound (a start that
runs dry and rebuffers), CPU seconds of the whole process over a stretch of
playback, its peak resident memory (VmHWM) and its private memory (Private_Clean +
Private_Dirty of /proc/PID/smaps_rollup, the highest of samples taken once a second over
the playback). Prints tables of medians with ratios to mpg123 (first sound, CPU) and to
ffplay (memory), and where the window's resident pages are beside ffplay's.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icecast  # noqa: E402
import smaps_table  # noqa: E402

SINK = "sonavire_bench"
CLK_TCK = os.sysconf("SC_CLK_TCK")


class PulseServer:
    """A private PulseAudio server with one null sink, stopped on exit."""

    def __init__(self, workdir):
        self.dir = workdir
        self.socket = os.path.join(workdir, "native")
        env = dict(os.environ, HOME=workdir, XDG_RUNTIME_DIR=workdir)
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
             "--load=module-null-sink sink_name=%s rate=44100" % SINK,
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket,
             "--log-level=error"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, PULSE_SERVER="unix:" + self.socket, PULSE_SINK=SINK,
                        HOME=workdir, XDG_RUNTIME_DIR=workdir)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("PulseAudio did not start")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class MonitorListener:
    """Watches the sink's monitor for audible samples, for the whole run.

    One recording stream serves every round: a fresh one takes over a second to reach the
    low latency it asks for (the null sink first runs out what it rendered ahead for its
    long default latency), which would be counted against whichever player came first.
    """

    THRESHOLD = 300  # of 32767: well above the null sink's silence, far below the tone
    CHUNK = 4 * 44100 * 5 // 1000  # 5 ms of s16le stereo
    CHUNK_SECONDS = 0.005
    GAP_WINDOW = 5.0  # seconds after the first sound in which gaps are looked for

    def __init__(self, env):
        self._lock = threading.Lock()
        self._armed_at = None
        self.first_sound = None
        self.last_sound = float("-inf")
        # The longest run of silent chunks within GAP_WINDOW after the first sound, seconds.
        self.gap_after_start = 0.0
        self._silent_run = 0
        self.proc = subprocess.Popen(
            ["parec", "-d", SINK + ".monitor", "--raw", "--format=s16le", "--channels=2",
             "--rate=44100", "--latency-msec=5"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.thread = threading.Thread(target=self._listen, daemon=True)
        self.thread.start()

    def _listen(self):
        while True:
            chunk = self.proc.stdout.read(self.CHUNK)
            if not chunk:
                return
            now = time.monotonic()
            samples = memoryview(chunk[: len(chunk) // 2 * 2]).cast("h")
            audible = any(abs(s) > self.THRESHOLD for s in samples)
            with self._lock:
                if self.first_sound is not None and now - self.first_sound <= self.GAP_WINDOW:
                    self._silent_run = 0 if audible else self._silent_run + 1
                    self.gap_after_start = max(self.gap_after_start, self._silent_run * self.CHUNK_SECONDS)
                if audible:
                    self.last_sound = now
                    if self._armed_at is not None and self.first_sound is None and now > self._armed_at:
                        self.first_sound = now

    def settle(self, quiet_seconds, timeout=30.0):
        """Waits until the monitor has been silent for quiet_seconds (at least that long)."""
        start = time.monotonic()
        time.sleep(quiet_seconds)
        while time.monotonic() - start < timeout:
            with self._lock:
                if time.monotonic() - self.last_sound >= quiet_seconds:
                    return
            time.sleep(0.05)
        raise RuntimeError("the sink's monitor does not fall silent")

    def arm(self):
        """From now on, the first audible sample is recorded as first_sound."""
        with self._lock:
            self._armed_at = time.monotonic()
            self.first_sound = None
            self.gap_after_start = 0.0
            self._silent_run = 0

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def process_cpu_seconds(pid, task=None):
    path = "/proc/%d/stat" % pid if task is None else "/proc/%d/task/%d/stat" % (pid, task)
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / CLK_TCK


def peak_rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def thread_figures(pid):
    """{tid: (name, CPU s, context switches)} of the process's threads now."""
    figures = {}
    for entry in os.listdir("/proc/%d/task" % pid):
        tid = int(entry)
        try:
            with open("/proc/%d/task/%d/comm" % (pid, tid)) as f:
                name = f.read().strip()
            switches = 0
            with open("/proc/%d/task/%d/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        switches += int(line.split()[1])
            figures[tid] = (name, process_cpu_seconds(pid, tid), switches)
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended while we looked
    return figures


def stop_process(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def measure_idle(command, env, settle_seconds, idle_seconds, listener):
    """The program started with no station: (per-thread rows, process CPU s, heard sound).

    Measured from settle_seconds after the start, for idle_seconds; a row is (tid, name,
    CPU s, wakeups), threads that ended in between are left out of the rows but counted
    in the process's CPU.
    """
    proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle_seconds)
        if proc.poll() is not None:
            raise RuntimeError("%s ended at start (code %d)" % (command[0], proc.returncode))
        started = time.monotonic()
        before, cpu_before = thread_figures(proc.pid), process_cpu_seconds(proc.pid)
        time.sleep(idle_seconds)
        after, cpu_after = thread_figures(proc.pid), process_cpu_seconds(proc.pid)
        heard = listener.last_sound > started
    finally:
        stop_process(proc)
    rows = []
    for tid, (name, cpu, switches) in after.items():
        _, cpu0, switches0 = before.get(tid, (name, 0.0, 0))
        rows.append((tid, name, cpu - cpu0, switches - switches0))
    rows.sort(key=lambda row: (-row[2], -row[3]))
    return rows, cpu_after - cpu_before, heard


class Round:
    __slots__ = ("latency", "gap", "cpu", "peak_rss", "private", "mappings")


def play_round(name, command, env, playback_seconds, listener, want_mappings):
    """One start of the player: a Round (seconds, CPU seconds, MiB, MiB, smaps or None)."""
    listener.settle(0.5)
    listener.arm()
    action_time = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True,
                            errors="replace")  # a peer may print titles in any encoding
    # A driver of our own reports the moment of the user's action itself ("ACTION <ns>").
    reported_action = [None]

    def read_driver_output():
        for line in proc.stdout:
            if line.startswith("ACTION "):
                reported_action[0] = int(line.split()[1]) / 1e9

    reader = threading.Thread(target=read_driver_output, daemon=True)
    reader.start()
    try:
        deadline = time.monotonic() + 30
        while listener.first_sound is None and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.002)
        if listener.first_sound is None:
            raise RuntimeError("%s: no sound within 30 s" % name)
        if reported_action[0] is not None:
            action_time = reported_action[0]
        result = Round()
        result.latency = listener.first_sound - action_time
        gap_seen_until = listener.first_sound + MonitorListener.GAP_WINDOW
        cpu_start = process_cpu_seconds(proc.pid)
        end = time.monotonic() + playback_seconds
        result.private = 0.0
        while True:
            result.private = max(result.private, smaps_table.rollup_private_mib(proc.pid))
            left = end - time.monotonic()
            if left <= 0:
                break
            time.sleep(min(1.0, left))
        while time.monotonic() < gap_seen_until:  # playback shorter than the gap window
            time.sleep(0.05)
        result.gap = listener.gap_after_start
        result.cpu = process_cpu_seconds(proc.pid) - cpu_start
        result.peak_rss = peak_rss_mib(proc.pid)
        result.mappings = smaps_table.read_mappings(proc.pid) if want_mappings else None
        if proc.poll() is not None:
            raise RuntimeError("%s ended while playing (code %d)" % (name, proc.returncode))
    finally:
        stop_process(proc)
    return result


def median_round(rounds):
    result = Round()
    for field in ("latency", "gap", "cpu", "peak_rss", "private"):
        setattr(result, field, statistics.median(getattr(r, field) for r in rounds))
    result.mappings = rounds[-1].mappings
    return result


class LoopbackStation:
    """The test station of tests/support, MP3 at 128 kbit/s."""

    def __init__(self, build, burst_seconds=2):
        self.proc = subprocess.Popen(
            [os.path.join(build, "tests/support/test_station"), "--port", "0", "--codec", "mp3",
             "--bitrate", "128", "--burst", str(burst_seconds), "--title-every", "5"],
            stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip().split()[-1]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


SERVERS = {
    "loopback": "the loopback test station",
    "noburst": "the loopback test station with no burst (a plain real-time server)",
    "icecast": "Icecast 2 fed live by ffmpeg",
}


def ratio(a, b):
    return "%.2f" % (a / b) if b and b > 0 else "-"


def print_idle(rows, total, seconds, heard):
    print("Idle: the window with no station, %.0f s, per thread%s"
          % (seconds, " (SOUND WAS HEARD: not idle)" if heard else ""))
    print("| thread | tid | CPU (s) | % of a core | wakeups/s |")
    print("|---|---:|---:|---:|---:|")
    for tid, name, cpu, switches in rows:
        print("| %s | %d | %.2f | %.3f | %.1f |" % (name, tid, cpu, 100 * cpu / seconds, switches / seconds))
    print("| (whole process) | | %.2f | %.3f | |" % (total, 100 * total / seconds))


def print_players(server, results, rounds, seconds):
    print("Players on %s: %d rounds each, medians; CPU over %.0f s of playback; private memory "
          "is the highest once-a-second sample over that playback" % (SERVERS[server], rounds, seconds))
    print("| player | first sound (s) | / mpg123 | silence after start (ms) | CPU (s) | / mpg123 "
          "| peak RSS (MiB) | / ffplay | private (MiB) | / ffplay |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    base = results.get("mpg123")
    memory_base = results.get("ffplay -nodisp")
    for name, r in results.items():
        print("| %s | %.3f | %s | %.0f | %.2f | %s | %.1f | %s | %.1f | %s |" % (
            name, r.latency, ratio(r.latency, base and base.latency), 1000 * r.gap,
            r.cpu, ratio(r.cpu, base and base.cpu),
            r.peak_rss, ratio(r.peak_rss, memory_base and memory_base.peak_rss),
            r.private, ratio(r.private, memory_base and memory_base.private)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build tree")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--players", default="window,engine,mpv,ffplay,mpg123",
                        help="which players, of window,engine,mpv,ffplay,mpg123")
    parser.add_argument("--servers", default="loopback,noburst,icecast", help="of loopback,noburst,icecast")
    parser.add_argument("--idle-seconds", type=float, default=60.0,
                        help="how long the idle window is measured; 0 leaves it out")
    parser.add_argument("--smaps", type=int, default=12, metavar="N",
                        help="the top N mappings of the window and ffplay (0: none)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    servers = [s for s in args.servers.split(",") if s]
    for server in servers:
        if server not in SERVERS:
            parser.error("unknown server %r" % server)
    workdir = tempfile.mkdtemp(prefix="sonavire-bench-")
    pulse = PulseServer(workdir)
    env = pulse.env
    listener = MonitorListener(env)
    sdl_env = dict(env, SDL_AUDIODRIVER="pulseaudio")
    window_env = dict(sdl_env, QT_QPA_PLATFORM="offscreen")
    every_player = [
        ("window", "Sonavire (whole program)", [os.path.join(build, "bench/window_driver")], window_env),
        ("engine", "Sonavire (engine alone)", [os.path.join(build, "bench/engine_driver")], sdl_env),
        ("mpv", "mpv --no-video", ["mpv", "--no-video", "--no-config", "--ao=pulse"], env),
        ("ffplay", "ffplay -nodisp", ["ffplay", "-nodisp", "-loglevel", "quiet"], sdl_env),
        ("mpg123", "mpg123", ["mpg123", "-q", "-o", "pulse"], env),
    ]
    chosen = args.players.split(",")
    players = []
    for key, name, command, player_env in every_player:
        if key not in chosen:
            continue
        if not shutil.which(command[0]) and not os.path.exists(command[0]):
            print("skipping %s: %s not found" % (name, command[0]), file=sys.stderr)
            continue
        players.append((key, name, command, player_env))

    idle = None
    results = {}
    try:
        listener.settle(3.0)  # the recording stream reaches its low latency
        if args.idle_seconds > 0:
            # The program itself, as a user starts it, with a fresh configuration folder and a
            # private session bus of its own.
            home = os.path.join(workdir, "idle-home")
            os.makedirs(home)
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                    "--address=unix:path=%s/bus" % workdir],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                idle_env = dict(window_env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                                DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip())
                print("idle: the window with no station, %.0f s" % args.idle_seconds, file=sys.stderr)
                idle = measure_idle([os.path.join(build, "src/app/sonavire")], idle_env, 5.0,
                                    args.idle_seconds, listener)
            finally:
                bus.terminate()
                bus.wait()
        rounds_total = args.rounds * max(1, len(players))
        for server in servers:
            if server == "loopback":
                station = LoopbackStation(build)
            elif server == "noburst":
                station = LoopbackStation(build, burst_seconds=0)
            else:
                station = icecast.IcecastStation(limit_seconds=rounds_total * (args.seconds + 45) + 60)
            results[server] = {}
            try:
                for key, name, command, player_env in players:
                    rounds = []
                    for n in range(args.rounds):
                        want_mappings = (args.smaps > 0 and server == servers[0] and key in ("window", "ffplay")
                                         and n == args.rounds - 1)
                        rounds.append(play_round(name, command + [station.url], player_env, args.seconds,
                                                 listener, want_mappings))
                        r = rounds[-1]
                        print("%-9s %-26s round %d: first sound %.3f s, silence after it %.0f ms, CPU %.2f s, "
                              "peak RSS %.1f MiB, private %.1f MiB"
                              % (server, name, n + 1, r.latency, 1000 * r.gap, r.cpu, r.peak_rss, r.private),
                              file=sys.stderr)
                    results[server][name] = median_round(rounds)
            finally:
                station.stop()
    finally:
        listener.stop()
        pulse.stop()
        shutil.rmtree(workdir, ignore_errors=True)

    if idle is not None:
        print()
        print_idle(idle[0], idle[1], args.idle_seconds, idle[2])
    for server in servers:
        print()
        print_players(server, results[server], args.rounds, args.seconds)
    if args.smaps > 0 and servers:
        first = results[servers[0]]
        window, ffplay = first.get("Sonavire (whole program)"), first.get("ffplay -nodisp")
        if window is not None and ffplay is not None:
            print()
            print("Resident pages by mapping at the end of playback on %s (the last round), MiB: "
                  "the window beside ffplay, the window's top %d by Rss and by private and ffplay's"
                  % (SERVERS[servers[0]], args.smaps))
            smaps_table.print_side_by_side("window", window.mappings, "ffplay", ffplay.mappings, args.smaps)


if __name__ == "__main__":
    main()
