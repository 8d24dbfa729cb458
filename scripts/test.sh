#!/usr/bin/env bash
# Installs what Parlex needs, builds it and runs every test, in each build
# that checks something the others cannot:
#   scripts/test.sh                 all of the below, in this order (what CI runs)
#   scripts/test.sh --normal        the normal build in build/: 30 s of fuzzing the
#                                   WAV header reader, then every test
#   scripts/test.sh --package       the README's run command builds (scripts/run.sh);
#                                   the Debian package (scripts/package.sh): lintian,
#                                   its desktop entries and metainfo validated, its
#                                   programs run unpacked with a fresh home
#   scripts/test.sh --thread-safety a clang build (build-tsa/) whose lock analysis
#                                   fails on any field used without its lock
#   scripts/test.sh --asan          every test under AddressSanitizer + UBSan (build-asan/)
#   scripts/test.sh --tsan          every test under ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
parlex_install_packages
ROOT="$PWD"

run_normal() {
  BUILD_DIR="$ROOT/build" CMAKE_EXTRA="" parlex_build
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
  ctest --test-dir "$ROOT/build" --output-on-failure -j"$(nproc)"
}

run_package() {
  local deb unpacked
  # The README's run command builds as users get it (a unity build, where
  # files share a compiler run): without a display it builds and ends.
  env -u DISPLAY -u WAYLAND_DISPLAY scripts/run.sh
  deb="$(scripts/package.sh | tail -n 1)"
  # lintian: no error and no warning (what it says for information only
  # stays on the screen).
  lintian --allow-root --fail-on error,warning "$deb"
  unpacked="$(mktemp -d /tmp/parlex-deb-XXXXXX)"
  dpkg -x "$deb" "$unpacked"
  desktop-file-validate "$unpacked"/usr/share/applications/*.desktop "$unpacked"/etc/xdg/autostart/*.desktop
  appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
  rm -rf "$unpacked"
  tests/package/check_package.sh "$deb"
}

run_thread_safety() {
  if [ ! -f "$ROOT/build-tsa/build.ninja" ]; then
    CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-tsa" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DPARLEX_THREAD_SAFETY=ON -DPARLEX_TESTS=OFF -DPARLEX_BENCH=OFF >/dev/null
  fi
  cmake --build "$ROOT/build-tsa" -- -j"$(nproc)"
  echo "Thread-safety analysis: every guarded field is used under its lock"
}

run_asan() {
  BUILD_DIR="$ROOT/build-asan" CMAKE_EXTRA="-DPARLEX_ASAN=ON -DPARLEX_BENCH=OFF" parlex_build
  LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp ${LSAN_OPTIONS:-}" \
    ctest --test-dir "$ROOT/build-asan" --output-on-failure -j"$(nproc)"
}

run_tsan() {
  BUILD_DIR="$ROOT/build-tsan" CMAKE_EXTRA="-DPARLEX_TSAN=ON -DPARLEX_BENCH=OFF" parlex_build
  TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}" \
    ctest --test-dir "$ROOT/build-tsan" --output-on-failure -j"$(nproc)"
}

case "${1:-}" in
  "") run_normal; run_package; run_thread_safety; run_asan; run_tsan ;;
  --normal) run_normal ;;
  --package) run_package ;;
  --thread-safety) run_thread_safety ;;
  --asan) run_asan ;;
  --tsan) run_tsan ;;
  *) echo "usage: scripts/test.sh [--normal|--package|--thread-safety|--asan|--tsan]" >&2; exit 2 ;;
esac
