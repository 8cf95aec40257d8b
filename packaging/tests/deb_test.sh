#!/usr/bin/env bash
# Builds the Debian package from the build folder with cpack, lists it, and
# has lintian check it (skipped with a message where lintian is absent).
#
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (Debian package dpkg-dev)"; exit 77; }
done

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1) \
  || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/*.deb)
echo "== $deb"
dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
for f in ./usr/bin/trackbase ./usr/bin/ridemap ./usr/bin/rideupdate ./usr/bin/ridesuite ./usr/bin/ridecover \
         ./usr/lib/ridesuite/ridecover ./usr/lib/ridesuite/ridecover.ini ./usr/share/ridesuite/klgreg.bmp \
         ./usr/share/ridesuite/klgreg.gpkg \
         ./usr/share/ridesuite/club.ini ./usr/share/applications/ru.mrv.ridemap.desktop \
         ./usr/share/applications/ru.mrv.rideupdate.desktop ./usr/share/icons/hicolor/scalable/apps/ridesuite.svg \
         ./usr/share/metainfo/ru.mrv.ridemap.metainfo.xml ./usr/share/man/man1/trackbase.1.gz \
         ./usr/share/doc/ridesuite/copyright; do
  grep -qxF "$f" "$tmp/contents" || fail "$f not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for d in libarchive13 libqt6webenginewidgets6 libqt6widgets6 libc6 libstdc++6; do
  grep -q "\b$d\b" <<<"$depends" || fail "no dependency on $d"
done

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" | tee "$tmp/lintian.log" || fail "lintian reports errors"
  ! grep -q '^E:' "$tmp/lintian.log" || fail "lintian reports errors"
else
  echo "SKIP: lintian not installed, the package was not checked"
fi
echo "OK"
