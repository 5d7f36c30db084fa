#!/usr/bin/env bash
# Builds everything and runs the whole test suite through CTest, twice: once as the
# program ships, once under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
# in a build tree of its own. Then every fuzz target runs for half a minute (fuzz/run.sh
# 1800 is the long run, outside CI).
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

run_suite() {  # build-dir, cmake options...
  local build=$1
  shift
  cmake -S . -B "$build" -G Ninja "$@"
  cmake --build "$build" --parallel "$jobs"
  # The slow tests first (scripts/test-costs.txt), unless CTest has timed this tree itself.
  local costs="$build/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    { grep -v '^#' scripts/test-costs.txt; echo ---; } >"$costs"
  fi
  ctest --test-dir "$build" --output-on-failure --parallel "$test_jobs" --timeout 600
}

echo "== tests"
# Optimised as the program ships, without debug information: the tests need none, and
# compiling and linking without it is a quarter quicker.
# Warnings are errors in both builds, so a new one cannot land.
run_suite "${SONAVIRE_BUILD_DIR:-build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONAVIRE_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
[ -n "${SONAVIRE_QUICK:-}" ] && exit 0

echo "== tests under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$(pwd)/scripts/lsan.supp \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSONAVIRE_SANITIZE=ON -DSONAVIRE_WERROR=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1"  # line tables: reports name files and lines

echo "== fuzzing, half a minute per target"
bash fuzz/run.sh 30
