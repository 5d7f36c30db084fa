#!/usr/bin/env bash
# Builds the Debian package from the build's CPack configuration, in a folder of its own,
# and reads it back with dpkg-deb: its fields (name, version, section, maintainer, the
# dependencies dpkg-shlibdeps found for the program), and its contents: every installed
# file under /usr, and nothing else. The package is never installed here.
#
#   deb_package_test.sh BUILD_DIR WORK_DIR VERSION    (WORK_DIR is emptied first)
set -euo pipefail
build=$1
work=$2
version=$3
source "$(dirname "$0")/installed_files.sh"

rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work") \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }

shopt -s nullglob
packages=("$work"/*.deb)
[ ${#packages[@]} -eq 1 ] || fail "expected one .deb in $work, found ${#packages[@]}"
deb=${packages[0]}
[ "$(basename "$deb")" = "sonavire_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package file name $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = sonavire ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer '$(field Maintainer)' is not 'name <address>'"
[ -n "$(field Description)" ] || fail "no Description"

# The libraries the program links, as dpkg-shlibdeps names their packages.
depends=$(field Depends)
for library in libc6 'libstdc\+\+6' libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 \
               'libsdl2-2\.0-0' 'libavcodec[0-9]+' 'libavformat[0-9]+' 'libavutil[0-9]+' \
               'libswresample[0-9]+'; do
  [[ ", $depends," =~ ,\ ${library}\ \( ]] ||
    fail "Depends does not name $library with a version: $depends"
done

dpkg-deb -I "$deb" >"$work/info.txt"
dpkg-deb -c "$deb" >"$work/contents.txt"
# The regular files of the package, as paths under /usr.
packaged=$(awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents.txt" | sort)
expected=$(printf 'usr/%s\n' "${installed_files[@]}" | sort)
[ "$packaged" = "$expected" ] ||
  fail "the package holds other files than expected:
$(diff <(echo "$expected") <(echo "$packaged") || true)"
awk '$1 ~ /^-/ && $6 == "./usr/bin/sonavire"' "$work/contents.txt" | grep -q '^-rwxr-xr-x' ||
  fail "usr/bin/sonavire is not executable in the package"

cat "$work/info.txt"
echo "PASS: $(basename "$deb") holds the program and its files and declares: $depends"
