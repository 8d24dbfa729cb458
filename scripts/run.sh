#!/usr/bin/env bash
# Parlex from source: installs the Debian packages building and running it
# need, builds the programs (no tests, no benchmarks) into build-run/ and
# starts Parlex. Parlex sets up the device and starts the resident device
# shell by itself. Running it again only rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
parlex_install_packages "${PARLEX_BUILD_PACKAGES[@]}" "${PARLEX_RUN_PACKAGES[@]}"
# One compiler run per group of sources (a unity build): half the time.
export BUILD_DIR="$PWD/build-run"
export CMAKE_EXTRA="-DCMAKE_BUILD_TYPE=Release -DPARLEX_TESTS=OFF -DPARLEX_BENCH=OFF -DCMAKE_UNITY_BUILD=ON"
mkdir -p "$BUILD_DIR"
if ! parlex_build >"$BUILD_DIR/build.log" 2>&1; then
  tail -n 40 "$BUILD_DIR/build.log" >&2
  echo "The build failed; all of it is in $BUILD_DIR/build.log." >&2
  exit 1
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Parlex is built. No display here: Parlex needs a desktop session (or: xvfb-run $BUILD_DIR/bin/parlex)." \
       "Without one, $BUILD_DIR/bin/pxwave records and plays from this terminal."
  exit 0
fi
echo "Starting Parlex."
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$BUILD_DIR/bin/parlex" "$@"
fi
exec "$BUILD_DIR/bin/parlex" "$@"
