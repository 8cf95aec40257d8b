#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop user
# gets: the tree, the menu entries and metainfo (their validators), the manual
# pages, the installed ridecover with its settings, and the launcher's first
# start with a fresh HOME and no display.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
p=$tmp/usr
echo "== installed tree"
for f in bin/trackbase bin/ridemap bin/rideupdate bin/ridesuite bin/ridecover lib/ridesuite/ridecover; do
  [ -x "$p/$f" ] && [ -f "$p/$f" ] || fail "$f is not an installed program"
done
[ "$(readlink "$p/bin/ridecover")" = ../lib/ridesuite/ridecover ] || fail "bin/ridecover is not the link"
for f in share/ridesuite/klgreg.bmp share/ridesuite/klgreg.gpkg share/ridesuite/club.ini share/ridesuite/button.ini \
         share/ridesuite/ridecover.ini share/ridesuite/maps/example.ini.sample lib/ridesuite/ridecover.ini \
         share/applications/ru.mrv.ridemap.desktop share/applications/ru.mrv.rideupdate.desktop \
         share/icons/hicolor/scalable/apps/ridesuite.svg share/metainfo/ru.mrv.ridemap.metainfo.xml \
         share/man/man1/trackbase.1.gz share/man/man1/ridecover.1.gz share/man/man1/ridesuite.1.gz share/man/man1/ridemap.1.gz share/man/man1/rideupdate.1.gz \
         share/doc/ridesuite/copyright share/doc/ridesuite/changelog.gz; do
  [ -f "$p/$f" ] || fail "$f missing"
done
cmp "$source_dir/demo/klgreg.bmp" "$p/share/ridesuite/klgreg.bmp" || fail "region map differs"
cmp "$source_dir/demo/klgreg.gpkg" "$p/share/ridesuite/klgreg.gpkg" || fail "region map vectors differ"
grep -q '^Name\[ru\]=Карта веломаршрутов$' "$p/share/applications/ru.mrv.ridemap.desktop" \
  && grep -q '^Name=Ride Map$' "$p/share/applications/ru.mrv.ridemap.desktop" || fail "viewer entry names"

echo "== validators"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$p"/share/applications/*.desktop || fail "desktop-file-validate"
else
  echo "SKIP: desktop-file-validate not installed (Debian package desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$p/share/metainfo/ru.mrv.ridemap.metainfo.xml" || fail "appstreamcli validate"
else
  echo "SKIP: appstreamcli not installed (Debian package appstream)"
fi

echo "== manual pages"
if command -v man >/dev/null; then
  for page in trackbase ridecover ridesuite ridemap rideupdate; do
    out=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$p/share/man/man1/$page.1.gz" 2>"$tmp/man.err" | col -b)
    [ ! -s "$tmp/man.err" ] || fail "man -l $page: $(cat "$tmp/man.err")"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
      grep -q "^$section" <<<"$out" || fail "$page manual page lacks $section"
    done
  done
else
  echo "SKIP: man not installed (Debian package man-db)"
fi

echo "== installed ridecover reads lib/ridesuite/ridecover.ini"
mkdir "$tmp/cover" && : >"$tmp/cover/vplist.txt"
(cd "$tmp/cover" && "$p/bin/ridecover") >"$tmp/cover.out" 2>&1 || fail "ridecover: $(cat "$tmp/cover.out")"
[ ! -s "$tmp/cover.out" ] || fail "ridecover printed: $(cat "$tmp/cover.out")"
(cd "$tmp/cover" && rm vplist.txt && "$p/bin/ridecover") >"$tmp/cover.out" 2>&1 && fail "ridecover without catalogue"
grep -q vplist.txt "$tmp/cover.out" || fail "ridecover names no catalogue: $(cat "$tmp/cover.out")"

echo "== first start of the launcher with a fresh HOME and no display"
home=$tmp/home
mkdir -p "$home" "$tmp/run" && chmod 700 "$tmp/run"
first_start() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_DATA_HOME HOME="$home" XDG_RUNTIME_DIR="$tmp/run" \
    "$p/bin/ridesuite" "$@"
}
first_start --render-startup "$tmp/first.png" >"$tmp/out" 2>"$tmp/err" || fail "ridesuite: $(cat "$tmp/err")"
[ ! -s "$tmp/err" ] || fail "messages on standard error: $(cat "$tmp/err")"
[ "$(cat "$tmp/out")" = "$tmp/first.png" ] || fail "unexpected output: $(cat "$tmp/out")"
work=$home/.local/share/ridesuite
[ -d "$work/tracks" ] && [ -z "$(ls -A "$work/tracks")" ] || fail "no empty tracks/"
cmp "$p/share/ridesuite/club.ini" "$work/club.ini" || fail "club.ini not copied"
cmp "$p/share/ridesuite/maps/example.ini.sample" "$work/maps/example.ini.sample" || fail "maps/ example not copied"
cmp "$p/share/ridesuite/klgreg.bmp" "$work/klgreg.bmp" || fail "map not copied"
cmp "$p/share/ridesuite/klgreg.gpkg" "$work/klgreg.gpkg" || fail "map vectors not copied"
[ -f "$work/vplist.txt" ] && [ ! -s "$work/vplist.txt" ] || fail "no empty catalogue"
[ -s "$work/ridemap.dat" ] || fail "no route database"
python3 "$source_dir/packaging/tests/map_shown.py" "$tmp/first.png" "$work/klgreg.bmp" || fail "the map is not shown"

echo "== a later start keeps the user's files"
echo "SiteAddress=http://127.0.0.1:1" >"$work/club.ini"
printf 'x' >"$work/vplist.txt"
first_start --render-startup "$tmp/second.png" >/dev/null 2>"$tmp/err" || fail "second start: $(cat "$tmp/err")"
[ "$(cat "$work/club.ini")" = "SiteAddress=http://127.0.0.1:1" ] && [ "$(cat "$work/vplist.txt")" = x ] \
  || fail "user's files replaced"

echo "== --folder DIR"
first_start --folder "$tmp/club2" --render-startup "$tmp/third.png" >/dev/null 2>"$tmp/err" \
  || fail "--folder: $(cat "$tmp/err")"
[ -f "$tmp/club2/ridemap.dat" ] && [ -f "$tmp/club2/klgreg.bmp" ] && [ -d "$tmp/club2/tracks" ] || fail "--folder DIR not laid out"
python3 "$source_dir/packaging/tests/map_shown.py" "$tmp/third.png" "$tmp/club2/klgreg.bmp" || fail "the map is not shown"

echo "== --update starts the updater in the folder, with the other arguments"
first_start --folder "$tmp/club2" --update --version >"$tmp/out" 2>"$tmp/err" || fail "--update: $(cat "$tmp/err")"
[ "$(cat "$tmp/out")" = "$(cd "$tmp" && "$p/bin/rideupdate" --version)" ] || fail "--update ran: $(cat "$tmp/out")"

echo "== XDG_DATA_HOME"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" \
  "$p/bin/ridesuite" --render-startup "$tmp/fourth.png" >/dev/null 2>"$tmp/err" || fail "XDG_DATA_HOME: $(cat "$tmp/err")"
[ -f "$tmp/data/ridesuite/ridemap.dat" ] || fail "XDG_DATA_HOME not used"
echo "OK"
