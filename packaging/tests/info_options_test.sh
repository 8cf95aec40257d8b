#!/usr/bin/env bash
# --help and --version of every program answer on standard output with exit
# status 0. The window programs must answer before they touch any window
# system: the platform named here does not exist, so creating their
# application object would abort them.
#
# Usage: info_options_test.sh BIN_DIR VERSION
set -euo pipefail
bin=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for program in trackbase ridecover ridemap rideupdate ridesuite; do
  [ -x "$bin/$program" ] || { echo "not built: $program"; continue; }
  run() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=no-such-platform "$bin/$program" "$@"; }
  help=$(run --help 2>&1) || fail "$program --help exit status"
  grep -q "^Usage: $program" <<<"$help" || fail "$program --help: $help"
  if [ "$program" = trackbase ] || [ "$program" = ridecover ]; then
    grep -q "^Exit status:" <<<"$help" && grep -q "Reads:" <<<"$help" && grep -q "Writes:" <<<"$help" \
      || fail "$program --help lacks files or exit statuses"
  fi
  got=$(run --version 2>&1) || fail "$program --version exit status"
  [ "$got" = "$program (ridesuite) $version" ] || fail "$program --version: $got"
  echo "$program: ok"
done
