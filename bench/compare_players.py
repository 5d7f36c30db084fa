#!/usr/bin/env python3
"""Side-by-side measurement of Sonavire and other players on one loopback station.

For each player, several rounds: time from the user's action to the first audible sample
on a PulseAudio null sink's monitor, CPU seconds of the whole process over a stretch of
playback, and its peak resident memory. Prints one table of medians and ratios.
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

    def __init__(self, env):
        self._lock = threading.Lock()
        self._armed_at = None
        self.first_sound = None
        self.last_sound = float("-inf")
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
            if any(abs(s) > self.THRESHOLD for s in samples):
                with self._lock:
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

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def process_cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / CLK_TCK


def peak_rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def play_round(name, command, env, playback_seconds, listener):
    """Returns (first sound latency s, CPU s over playback_seconds, peak RSS MiB)."""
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
    deadline = time.monotonic() + 30
    while listener.first_sound is None and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.002)
    if listener.first_sound is None:
        proc.kill()
        proc.wait()
        raise RuntimeError("%s: no sound within 30 s" % name)
    if reported_action[0] is not None:
        action_time = reported_action[0]
    latency = listener.first_sound - action_time
    cpu_start = process_cpu_seconds(proc.pid)
    time.sleep(playback_seconds)
    cpu = process_cpu_seconds(proc.pid) - cpu_start
    rss = peak_rss_mib(proc.pid)
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return latency, cpu, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build tree")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--players", default="window,engine,mpv,ffplay,mpg123",
                        help="which players, of window,engine,mpv,ffplay,mpg123")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    workdir = tempfile.mkdtemp(prefix="sonavire-bench-")
    pulse = PulseServer(workdir)
    station = subprocess.Popen(
        [os.path.join(build, "tests/support/test_station"), "--port", "0", "--codec", "mp3",
         "--bitrate", "128", "--burst", "2", "--title-every", "5"],
        stdout=subprocess.PIPE, text=True)
    url = station.stdout.readline().strip().split()[-1]

    env = pulse.env
    listener = MonitorListener(env)
    listener.settle(3.0)  # the recording stream reaches its low latency
    sdl_env = dict(env, SDL_AUDIODRIVER="pulseaudio")
    window_env = dict(sdl_env, QT_QPA_PLATFORM="offscreen")
    every_player = [
        ("window", "Sonavire (whole program)", [os.path.join(build, "bench/window_driver"), url], window_env),
        ("engine", "Sonavire (engine alone)", [os.path.join(build, "bench/engine_driver"), url], sdl_env),
        ("mpv", "mpv --no-video", ["mpv", "--no-video", "--no-config", "--ao=pulse", url], env),
        ("ffplay", "ffplay -nodisp", ["ffplay", "-nodisp", "-loglevel", "quiet", url], sdl_env),
        ("mpg123", "mpg123", ["mpg123", "-q", "-o", "pulse", url], env),
    ]
    chosen = args.players.split(",")
    players = [(name, command, player_env) for key, name, command, player_env in every_player if key in chosen]
    results = {}
    try:
        for name, command, player_env in players:
            if not shutil.which(command[0]) and not os.path.exists(command[0]):
                print("skipping %s: %s not found" % (name, command[0]), file=sys.stderr)
                continue
            rounds = []
            for n in range(args.rounds):
                rounds.append(play_round(name, command, player_env, args.seconds, listener))
                print("%-26s round %d: first sound %.3f s, CPU %.2f s, peak RSS %.1f MiB"
                      % ((name, n + 1) + rounds[-1]), file=sys.stderr)
            results[name] = tuple(statistics.median(r[i] for r in rounds) for i in range(3))
    finally:
        listener.stop()
        station.terminate()
        station.wait()
        pulse.stop()
        shutil.rmtree(workdir, ignore_errors=True)

    print()
    print("Players, %d rounds each, medians; CPU over %.0f s of playback" % (args.rounds, args.seconds))
    print("| player | first sound (s) | CPU (s) | peak RSS (MiB) |")
    print("|---|---:|---:|---:|")
    for name, (latency, cpu, rss) in results.items():
        print("| %s | %.3f | %.2f | %.1f |" % (name, latency, cpu, rss))
    print()
    print("Ratios, Sonavire / peer (below 1 is better)")
    print("| Sonavire | peer | first sound | CPU | peak RSS |")
    print("|---|---|---:|---:|---:|")
    for ours in ("Sonavire (whole program)", "Sonavire (engine alone)"):
        if ours not in results:
            continue
        for peer, figures in results.items():
            if peer.startswith("Sonavire"):
                continue
            ratios = ["%.2f" % (a / b) if b > 0 else "n/a" for a, b in zip(results[ours], figures)]
            print("| %s | %s | %s |" % (ours, peer, " | ".join(ratios)))


if __name__ == "__main__":
    main()
