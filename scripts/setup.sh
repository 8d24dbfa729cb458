# Shared by run.sh, package.sh and test.sh: makes sure the Debian packages
# are there, then configures (once) and builds (incrementally). Sourced,
# not run.
#   BUILD_DIR       build folder (default build)
#   CMAKE_EXTRA     extra cmake arguments for a first configure

# What building the programs takes.
PARLEX_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev libxcb1-dev libwayland-dev
  libsqlite3-dev libasound2-dev libsoundtouch-dev libopusenc-dev libopus-dev
)
# What running them takes beyond their libraries: the session bus, the
# desktop's mail and browser opener, sound through PulseAudio or PipeWire,
# the skin's font, Qt's Wayland platform.
PARLEX_RUN_PACKAGES=(dbus xdg-utils libasound2-plugins fonts-dejavu-core qt6-wayland)
# What making and checking the Debian package takes.
PARLEX_PACKAGE_PACKAGES=(dpkg-dev file scdoc lintian desktop-file-utils appstream)
# What the tests and benchmarks take.
PARLEX_TEST_PACKAGES=(
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-extra espeak-ng sox
  clang libclang-rt-14-dev soundstretch python3 dunst
  pulseaudio pulseaudio-utils alsa-utils
  at-spi2-core python3-pyatspi
  orca speech-dispatcher speech-dispatcher-espeak-ng openbox
  weston python3-dbusmock
  opus-tools
  strace util-linux
)
PARLEX_PACKAGES=("${PARLEX_BUILD_PACKAGES[@]}" "${PARLEX_RUN_PACKAGES[@]}" "${PARLEX_PACKAGE_PACKAGES[@]}"
                 "${PARLEX_TEST_PACKAGES[@]}")

# Installs those of the packages named (all of them by default) that are
# missing: as root directly, otherwise through sudo where there is sudo;
# without it, prints the one line to run and exits 1.
parlex_install_packages() {
  local missing=() pkg wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${PARLEX_PACKAGES[@]}")
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Parlex needs these Debian packages. As root, run this, then start this script again:" >&2
      echo "  apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    as=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

parlex_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  BUILD_DIR="${BUILD_DIR:-$root/build}"
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_EXTRA:-} >/dev/null
  fi
  cmake --build "$BUILD_DIR" -- -j"$(nproc)"
}

# The fuzz targets, built with clang and the sanitizers in build-fuzz/.
parlex_build_fuzz() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  if [ ! -f "$root/build-fuzz/build.ninja" ]; then
    CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPARLEX_FUZZ=ON -DPARLEX_TESTS=OFF -DPARLEX_BENCH=OFF >/dev/null
  fi
  cmake --build "$root/build-fuzz" --target wave_header_fuzz -- -j"$(nproc)"
}
