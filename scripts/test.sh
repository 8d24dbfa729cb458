#!/usr/bin/env bash
# Installs what Parlex needs, builds it and runs every test.
#   scripts/test.sh           the normal build, in build/
#   scripts/test.sh --asan    AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   scripts/test.sh --tsan    ThreadSanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  --asan) BUILD_DIR="$PWD/build-asan" CMAKE_EXTRA="-DPARLEX_ASAN=ON -DPARLEX_BENCH=OFF" ;;
  --tsan) BUILD_DIR="$PWD/build-tsan" CMAKE_EXTRA="-DPARLEX_TSAN=ON -DPARLEX_BENCH=OFF" ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--asan|--tsan]" >&2; exit 2 ;;
esac
source scripts/setup.sh
parlex_install_packages
parlex_build
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
