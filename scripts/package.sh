#!/usr/bin/env bash
# Makes a release build and the Debian package of it (CPack), in
# build-package/; its path is the last line printed.
#   apt-get install ./build-package/parlex_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
parlex_install_packages "${PARLEX_BUILD_PACKAGES[@]}" "${PARLEX_PACKAGE_PACKAGES[@]}"
ROOT="$PWD"
OUT="$ROOT/build-package"

# Debian's build flags: optimised, hardened (fortified, stack protector,
# read-only relocations, bind now), position independent.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DPARLEX_TESTS=OFF -DPARLEX_BENCH=OFF >/dev/null
cmake --build "$OUT" -- -j"$(nproc)" >/dev/null
rm -f "$OUT"/parlex_*.deb
(cd "$OUT" && cpack -G DEB >cpack.log 2>&1) || { cat "$OUT/cpack.log" >&2; exit 1; }
ls "$OUT"/parlex_*.deb
