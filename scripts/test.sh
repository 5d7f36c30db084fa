#!/usr/bin/env bash
# Builds everything and runs the whole test suite through CTest, twice: once as the
# program ships, once under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
# in a build tree of its own. Then every fuzz target runs for half a minute (fuzz/run.sh
# 1800 is the long run, outside CI). Each next build runs beside the tests before it, at
# the lowest CPU priority (its log: build-sanitize.log, build-fuzz.log).
#
#   scripts/test.sh            all three stages
#   SONAVIRE_QUICK=1 scripts/test.sh   the first stage only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The tests need no display and no desktop sound server: windows are offscreen, sound goes
# to SDL's disk or dummy driver, and the PulseAudio test starts a server of its own.
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
# Most tests wait on real time (a station's pace, the sound device), so twice as many run
# at once as there are cores; at most 16, so a large machine does not open hundreds of
# streams at once.
test_jobs=$(( jobs * 2 > 16 ? 16 : jobs * 2 ))

build_tree() {  # build-dir, cmake options...
  local build=$1
  shift
  cmake -S . -B "$build" -G Ninja "$@"
  cmake --build "$build" --parallel "$jobs"
}

test_tree() {  # build-dir
  local build=$1
  # The slow tests first (scripts/test-costs.txt), unless CTest has timed this tree itself.
  local costs="$build/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    { grep -v '^#' scripts/test-costs.txt; echo ---; } >"$costs"
  fi
  ctest --test-dir "$build" --output-on-failure --parallel "$test_jobs" --timeout 600
}

# The next stage's build runs while a stage's tests run, at the lowest CPU priority: the
# tests mostly wait on real time (stations paced as they broadcast, sound devices), and
# whenever they want a processor they have it. In a session of its own, so that a failing
# test stops it too; a new session is a scheduling group of its own as well (the kernel's
# autogroup), which gets the lowest priority too, or it would share the processors evenly
# with the tests.
export -f build_tree
export jobs
background=""
start_background() {  # log, command...
  local log=$1
  shift
  setsid --wait bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null; renice -n 19 -p $$ >/dev/null; "$@"' \
    background "$@" >"$log" 2>&1 &
  background=$!
}
finish_background() {  # log, what it built
  local status=0
  wait "$background" || status=$?
  background=""
  if [ "$status" -ne 0 ]; then
    cat "$1"
    echo "$2 failed" >&2
    exit 1
  fi
  echo "($2 built beside the tests before: $1)"
}
trap '[ -n "$background" ] && kill -- -"$background" 2>/dev/null; true' EXIT

plain=${SONAVIRE_BUILD_DIR:-build}
# Optimised as the program ships, without debug information: the tests need none, and
# compiling and linking without it is a quarter quicker.
# Warnings are errors in both builds, so a new one cannot land.
plain_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONAVIRE_WERROR=ON
               -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
# Line tables, so that reports name files and lines.
sanitize_options=(-DCMAKE_BUILD_TYPE=Debug -DSONAVIRE_SANITIZE=ON -DSONAVIRE_WERROR=ON
                  -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1")

echo "== tests"
build_tree "$plain" "${plain_options[@]}"
if [ -z "${SONAVIRE_QUICK:-}" ]; then
  start_background build-sanitize.log build_tree build-sanitize "${sanitize_options[@]}"
fi
test_tree "$plain"
[ -n "${SONAVIRE_QUICK:-}" ] && exit 0

echo "== tests under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer"
finish_background build-sanitize.log "the sanitizer build"
start_background build-fuzz.log bash fuzz/run.sh --build-only
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$(pwd)/scripts/lsan.supp \
  test_tree build-sanitize

echo "== fuzzing, half a minute per target"
finish_background build-fuzz.log "the fuzz targets"
bash fuzz/run.sh 30
