#!/usr/bin/env bash
# Installs every Debian 12 package Sonavire needs to build, test and benchmark.
# Only missing packages are installed; a second run does nothing.
#   --bench  also the players the benchmark compares against (bench/run passes it)
set -euo pipefail

with_bench=0
for argument in "$@"; do
  case "$argument" in
    --bench) with_bench=1 ;;
    *) echo "usage: $0 [--bench]" >&2; exit 2 ;;
  esac
done

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-14 libclang-rt-14-dev
  # the format check (scripts/check-format.sh) and the include check
  # (scripts/check_includes.py)
  clang-format-14 python3
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the window
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  fonts-dejavu-core xvfb xauth
  fonts-liberation2
  # the window on a real X server (tests/x11): a small window manager, real pointer and
  # key events, and a font for wide (CJK) station texts
  openbox xdotool fonts-wqy-microhei
  # network
  libcurl4-openssl-dev ca-certificates openssl libssl-dev
  # decoding, resampling, FFT
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  # sound output and the sound tests
  libsdl2-dev pulseaudio pulseaudio-utils
  # the tests' recorder of what a sound server plays (libpulse, directly)
  libpulse-dev
  # installing and packaging: the checks of the desktop entry and the AppStream entry,
  # dpkg-shlibdeps for the Debian package's dependencies, the icon renderer of
  # scripts/render-icons.sh
  desktop-file-utils appstream dpkg-dev librsvg2-bin
  # the desktop services' tests: a private session bus (dbus-run-session), the user's
  # tools, and python3-dbusmock's notification server and logind
  dbus dbus-bin playerctl python3-dbusmock
  # a real streaming server on loopback (tests/support/icecast_server.h; bench/icecast.py)
  icecast2
)

# The peers of bench/compare_players.py: mpv, ffplay (in ffmpeg) and mpg123; ffmpeg also
# feeds the icecast2 of bench/icecast.py; the PulseAudio server and its clients come from
# the list above.
bench_packages=(
  mpv ffmpeg mpg123 python3
)
if [ "$with_bench" -eq 1 ]; then
  packages+=("${bench_packages[@]}")
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The package starts icecast2 system-wide (all addresses, port 8000, its example passwords);
# the tests and the benchmark run their own instances on loopback, so Debian's service is
# stopped and kept off (policy-rc.d in containers, or disabled here).
if printf '%s\n' "${missing[@]}" | grep -qx icecast2; then
  if [ -d /run/systemd/system ]; then
    "${as_root[@]}" systemctl disable --now icecast2 >/dev/null 2>&1 || true
  else
    "${as_root[@]}" update-rc.d icecast2 disable >/dev/null 2>&1 || true
    "${as_root[@]}" invoke-rc.d icecast2 stop >/dev/null 2>&1 || true
  fi
fi
