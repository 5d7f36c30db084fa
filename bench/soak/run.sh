#!/usr/bin/env bash
# Soak of the engine, run by hand before a reliability change is closed (not in CI):
# an hour of playback of a station whose title changes every second, then 1,000
# open/release cycles alternating a good station with failing ones, then an hour of a
# station that drops its connection every 60 s (the player must rejoin each time). Fails
# (exit 1) when the process crashes, resident memory grows 5% or more after warm-up, a
# file descriptor or thread is left over, or a drop is not rejoined; see soak_driver.cpp
# and flaky_phase.h for every limit.
#
# usage: bench/soak/run.sh [--build DIR] [--play-seconds S] [--cycles N] [--flaky-seconds S]
#                          [--play-warm-up S] [--sample-every S] [--growth-limit PERCENT]
#                          [--flaky-warm-up S] [--silence-per-drop S]
#   --build DIR        CMake build folder (default: build beside the sources); soak_driver
#                      and test_station are built there first
#   --play-seconds S   playback phase (default 3600; 0 skips it)
#   --cycles N         open/release cycles (default 1000; 0 skips them)
#   --flaky-seconds S  the dropping station's phase (default 3600; 0 skips it)
#   the rest go to soak_driver as they stand
# A short run that proves the set-up works:
#   run.sh --play-seconds 180 --cycles 100 --flaky-seconds 200
# The flaky phase alone: run.sh --play-seconds 0 --cycles 0 --flaky-seconds 1200
#
# Output to the dummy SDL driver unless SDL_AUDIODRIVER is set. Long runs:
#   nohup bench/soak/run.sh --build DIR > /tmp/soak.log 2>&1 &

set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir="$source_dir/build"
play_seconds=3600
cycles=1000
flaky_seconds=3600
driver_args=()
while (($#)); do
  case "$1" in
    --build) build_dir=$2; shift 2 ;;
    --play-seconds) play_seconds=$2; shift 2 ;;
    --cycles) cycles=$2; shift 2 ;;
    --flaky-seconds) flaky_seconds=$2; shift 2 ;;
    --play-warm-up|--sample-every|--growth-limit|--cycle-warm-up|--sample-every-cycles|\
    --flaky-warm-up|--silence-per-drop)
      driver_args+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
# The cycle phase warms up over its first tenth (at least 10 cycles).
if ((cycles > 0)); then
  warm=$((cycles / 10 > 10 ? cycles / 10 : 10))
  driver_args=(--cycle-warm-up "$warm" --sample-every-cycles "$warm" "${driver_args[@]}")
fi
longest=$((${play_seconds%.*} > ${flaky_seconds%.*} ? ${play_seconds%.*} : ${flaky_seconds%.*}))
if ((longest < 600)); then
  # A short run samples more often than every five minutes.
  driver_args=(--sample-every 30 "${driver_args[@]}")
fi

cmake --build "$build_dir" --target soak_driver test_station >&2
station_program="$build_dir/tests/support/test_station"
driver_program="$build_dir/bench/soak_driver"

work=$(mktemp -d "${TMPDIR:-/tmp}/sonavire-soak-XXXXXX")
station_pids=()
stop_stations() {
  for pid in "${station_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${station_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_stations EXIT

# Starts a station with the given options and sets station_url once it listens. Not to
# be called in a subshell: the station's pid must reach station_pids.
station_url=
start_station() {
  local log="$work/station-${#station_pids[@]}.log"
  "$station_program" "$@" > "$log" 2>&1 &
  station_pids+=($!)
  for _ in $(seq 100); do
    station_url=$(sed -n 's/^listening on //p' "$log" | head -1)
    [[ -n $station_url ]] && return 0
    sleep 0.1
  done
  echo "run.sh: test_station $* did not start:" >&2
  cat "$log" >&2
  exit 2
}

stations_args=()
good=none
if ((${play_seconds%.*} > 0 || cycles > 0)); then
  start_station --title-every 1
  good=$station_url
  stations_args+=(--good "$good")
fi
if ((cycles > 0)); then
  for fault_and_code in not-found:2 server-error:2 redirect-loop:2 close-mid-headers:31 html-page:6; do
    start_station --fault "${fault_and_code%%:*}"
    stations_args+=(--failing "${fault_and_code##*:},$station_url")
  done
fi
flaky=none
if ((${flaky_seconds%.*} > 0)); then
  # Every connection is closed after 60 s of audio (the first 2 s of it the burst); on
  # one broadcast clock, so a rejoin's burst repeats audio already had, as servers do.
  start_station --drop-after 60 --drop-count 0 --shared-timeline
  flaky=$station_url
  stations_args+=(--flaky "$flaky")
fi

echo "soak: playback ${play_seconds}s, $cycles cycles, flaky ${flaky_seconds}s, good station $good, dropping station $flaky"
echo "soak: started $(date -u +%FT%TZ) on $(uname -srm), commit $(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo unknown)"
# Run in the background so that INT or TERM reach this script at once: they are passed
# on, and the driver stops early, prints what it has and exits 3.
"$driver_program" "${stations_args[@]}" --play-seconds "$play_seconds" \
  --cycles "$cycles" --flaky-seconds "$flaky_seconds" "${driver_args[@]}" &
driver_pid=$!
trap 'kill -TERM "$driver_pid" 2>/dev/null || true' INT TERM
while :; do
  status=0
  wait "$driver_pid" || status=$?
  kill -0 "$driver_pid" 2>/dev/null || break  # a signal ended the wait, not the driver
done
echo "soak: ended $(date -u +%FT%TZ), driver exit $status"
if ((status > 128)); then
  echo "soak: the driver was killed by signal $((status - 128)): a crash" >&2
fi
exit "$status"
