#!/usr/bin/env bash
# Installs what Parlex needs, builds it and runs every test.
#   scripts/test.sh           the normal build, in build/
#   scripts/test.sh --asan    AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   scripts/test.sh --tsan    ThreadSanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  --asan) BUILD_DIR="$PWD/build-asan" CMAKE_EXTRA="-DPARLEX_ASAN=ON -DPARLEX_BENCH=OFF"
          export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp ${LSAN_OPTIONS:-}" ;;
  --tsan) BUILD_DIR="$PWD/build-tsan" CMAKE_EXTRA="-DPARLEX_TSAN=ON -DPARLEX_BENCH=OFF"
          export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}" ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--asan|--tsan]" >&2; exit 2 ;;
esac
source scripts/setup.sh
parlex_install_packages
parlex_build

if [ -z "${1:-}" ]; then
  # The WAV header reader meets 30 seconds of generated input.
  parlex_build_fuzz >/dev/null
  mkdir -p build-fuzz/corpus
  cp -n tests/fuzz/corpus/* build-fuzz/corpus/
  if build-fuzz/bin/wave_header_fuzz build-fuzz/corpus -max_total_time=30 -max_len=4096 \
      > build-fuzz/fuzz.log 2>&1; then
    echo "Fuzzing the WAV header reader: $(grep -o 'Done [0-9]* runs' build-fuzz/fuzz.log), no failure"
  else
    tail -40 build-fuzz/fuzz.log
    echo "Fuzzing the WAV header reader found a failure (build-fuzz/fuzz.log)" >&2
    exit 1
  fi
fi

ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
