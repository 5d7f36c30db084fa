#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while.
#
#   fuzz/run.sh [seconds per target, default 60] [target...]   (default: every target)
#   fuzz/run.sh --build-only                                   builds the targets, no more
#
# Each target first replays its saved crash inputs (fuzz/regressions/<target>/), then
# fuzzes from a copy of its seed corpus in a working folder outside the repository, so
# the committed corpus stays small. Exits non-zero when any target fails; the paths of
# the crash inputs found are printed. Targets run side by side, one per core.
#
# Environment: SONAVIRE_FUZZ_BUILD_DIR (default build-fuzz), SONAVIRE_FUZZ_WORK_DIR
# (default a new temporary folder, removed afterwards unless something failed),
# SONAVIRE_FUZZ_JOBS (targets fuzzed at once; default one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
seconds=${1:-60}
shift || true
case $seconds in
  '' | *[!0-9]*) echo "usage: fuzz/run.sh [seconds per target] [target...]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

build=${SONAVIRE_FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --parallel
[ "$build_only" -eq 1 ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/targets/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

if [ -n "${SONAVIRE_FUZZ_WORK_DIR:-}" ]; then
  work=$SONAVIRE_FUZZ_WORK_DIR
  keep_work=1
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/sonavire-fuzz.XXXXXX")
  keep_work=0
fi
# The preset file target writes files for every input: keep them in memory when we can.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# One target: its saved crash inputs, then the fuzzing. Writes what it has to say to
# $work/<target>/summary.log and leaves $work/<target>/failed when it failed.
fuzz_one() {
  local target=$1
  local binary="$build/${target}_fuzz"
  local corpus="$work/$target/corpus"
  local crashes="$work/$target/crashes"
  local log="$work/$target/fuzz.log"
  mkdir -p "$corpus" "$crashes"
  exec >"$work/$target/summary.log" 2>&1
  cp -n "fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true

  echo "== $target: saved crash inputs"
  local saved=()
  if [ -d "fuzz/regressions/$target" ]; then
    while IFS= read -r -d '' file; do saved+=("$file"); done \
      < <(find "fuzz/regressions/$target" -type f -print0 | sort -z)
  fi
  if [ ${#saved[@]} -gt 0 ] && ! "$binary" "${saved[@]}" >"$work/$target/replay.log" 2>&1; then
    tail -n 30 "$work/$target/replay.log"
    echo "$target: a saved crash input fails again (log: $work/$target/replay.log)"
    touch "$work/$target/failed"
    return
  fi
  echo "${#saved[@]} replayed"

  echo "== $target: fuzzing for ${seconds}s"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$crashes/")
  if [ -f "fuzz/dictionaries/$target.dict" ]; then
    options+=(-dict="$repo/fuzz/dictionaries/$target.dict")
  fi
  if "$binary" "${options[@]}" "$corpus" >"$log" 2>&1; then
    grep -E '^#[0-9]+.*(DONE|pulse)|^Done|stat::number_of_executed_units|stat::peak_rss_mb' "$log" | tail -n 4
  else
    tail -n 40 "$log"
    echo "$target: fuzzing failed (log: $log); crash inputs:"
    find "$crashes" -type f
    touch "$work/$target/failed"
  fi
}

# Targets run side by side, one a core (each fuzzer is one process on one core), so the
# run takes the time of a few targets, not of all; the output comes in target order.
parallel=${SONAVIRE_FUZZ_JOBS:-$(nproc)}
failed=()
for target in "${targets[@]}"; do
  if [ ! -x "$build/${target}_fuzz" ]; then
    echo "no such fuzz target: $target" >&2
    failed+=("$target")
    continue
  fi
  mkdir -p "$work/$target"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait
for target in "${targets[@]}"; do
  [ -f "$work/$target/summary.log" ] || continue
  cat "$work/$target/summary.log"
  if [ -e "$work/$target/failed" ]; then
    echo "$target failed" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]} (working folder kept: $work)" >&2
  exit 1
fi
if [ "$keep_work" -eq 0 ]; then rm -rf "$work"; fi
echo "all fuzz targets passed: ${targets[*]}"
