# Shared by run.sh and test.sh: makes sure the Debian packages are there,
# then configures (once) and builds (incrementally). Sourced, not run.
#   BUILD_DIR       build folder (default build)
#   CMAKE_EXTRA     extra cmake arguments for a first configure

PARLEX_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev libxcb1-dev
  libsqlite3-dev libasound2-dev libsoundtouch-dev
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core fonts-dejavu-extra dbus espeak-ng sox
  clang libclang-rt-14-dev soundstretch python3 xdg-utils dunst
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
)

parlex_install_packages() {
  local missing=() pkg
  for pkg in "${PARLEX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Parlex needs these Debian packages. Run, then start this script again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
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
