# Sourced by the set-up scripts: the Debian packages the suite needs to build,
# test and run, and a function that installs the missing ones.
RIDESUITE_PACKAGES=(
  g++
  cmake
  make
  pkgconf
  libgtest-dev
  libsqlite3-dev
  python3
  nodejs
  qt6-base-dev
  qt6-webengine-dev
  qt6-charts-dev
  libgl-dev
  libarchive-dev
  libarchive-tools
  libxxhash-dev
  libgeographiclib-dev
  libxml2-dev
  zlib1g-dev
  libb2-dev
  gdal-bin
  python3-gdal
  libxml2-utils
  fonts-dejavu-core
  fonts-liberation2
  xvfb
  xauth
  clang
  libclang-rt-14-dev
  desktop-file-utils
  appstream
  man-db
  dpkg-dev
  lintian
)

ensure_packages() {
  local missing=()
  local p
  for p in "${RIDESUITE_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
      return 1
    fi
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q \
    && "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds into build/ (or $RIDESUITE_BUILD_DIR).
build_suite() {
  local top build
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build=${RIDESUITE_BUILD_DIR:-$top/build}
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null \
    && cmake --build "$build" -j "$(nproc)"
}
