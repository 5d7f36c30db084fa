# The files an installation holds, relative to its prefix; sourced by the tests here.
icon_sizes=(16 32 48 64 128 256)
installed_files=(
  bin/sonavire
  share/applications/sonavire.desktop
  share/metainfo/sonavire.metainfo.xml
  share/icons/hicolor/scalable/apps/sonavire.svg
)
for size in "${icon_sizes[@]}"; do
  installed_files+=("share/icons/hicolor/${size}x${size}/apps/sonavire.png")
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
