#!/usr/bin/env bash
# Installs the build into a staging prefix with cmake --install, checks that every file is
# there and that the files agree with each other (the desktop entry names the installed
# program and icon, the AppStream entry the desktop entry and this version, each PNG is
# the size its folder says), then starts the installed program offscreen with a home of
# its own, and expects it to quit with status 0 and its presets saved on SIGTERM.
#
#   staged_install_test.sh BUILD_DIR WORK_DIR VERSION    (WORK_DIR is emptied first)
set -euo pipefail
build=$1
work=$2
version=$3
source "$(dirname "$0")/installed_files.sh"

rm -rf "$work"
mkdir -p "$work"
staging=$work/prefix
cmake --install "$build" --prefix "$staging" >"$work/install.log" ||
  fail "cmake --install failed; see $work/install.log"

for file in "${installed_files[@]}"; do
  [ -f "$staging/$file" ] || fail "not installed: $file"
done
[ -x "$staging/bin/sonavire" ] || fail "bin/sonavire is not executable"

# Each PNG: the signature, then the IHDR chunk's width and height at bytes 16..23.
for size in "${icon_sizes[@]}"; do
  png=$staging/share/icons/hicolor/${size}x${size}/apps/sonavire.png
  read -r -a head <<<"$(od -An -tu1 -w24 -N24 "$png")"
  [ "${head[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || fail "$png is not a PNG"
  width=$(( (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19] ))
  height=$(( (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23] ))
  [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] ||
    fail "$png is ${width}x${height}, not ${size}x${size}"
done

desktop=$staging/share/applications/sonavire.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
program=${exec_line%% *}
[ -x "$staging/bin/$program" ] || fail "the desktop entry starts '$program', not installed"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$staging/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
  fail "the desktop entry's icon '$icon' is not installed"

metainfo=$staging/share/metainfo/sonavire.metainfo.xml
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ -f "$staging/share/applications/$launchable" ] ||
  fail "the AppStream entry launches '$launchable', not installed"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" "$metainfo" ||
  fail "the AppStream entry has no dated release $version"

# The installed program, offscreen, with nothing of this machine's user touched. No
# preset file stands beside the executable, so a clean quit saves the presets in the
# user's configuration folder.
home=$work/home
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime \
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
  "$staging/bin/sonavire" >"$work/program.log" 2>&1 &
pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  status=0
  wait "$pid" || status=$?
  cat "$work/program.log" >&2
  fail "the installed program ended by itself within 2 s, status $status"
fi
kill -TERM "$pid"
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  wait "$pid" || true
  cat "$work/program.log" >&2
  fail "the installed program was still running 20 s after SIGTERM"
fi
status=0
wait "$pid" || status=$?
cat "$work/program.log"
[ "$status" -eq 0 ] || fail "the installed program quit with status $status on SIGTERM"
[ -f "$home/config/sonavire/Sonavire.ini" ] || fail "the program quit without saving its presets in \$XDG_CONFIG_HOME/sonavire"
[ ! -e "$staging/bin/Sonavire.ini" ] || fail "the program wrote its presets beside the installed executable"
echo "PASS: installed into $staging; the program started and quit cleanly on SIGTERM"
