#!/usr/bin/env bash
# Installs what Parlex needs, builds it, installs the device and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
parlex_install_packages
parlex_build >/dev/null

"$BUILD_DIR/bin/deviceshell" install

# The resident device shell (it starts alarms at their time), unless it runs.
home="${PARLEX_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/parlex}"
if flock -n "$home/deviceshell.lock" true 2>/dev/null; then
  nohup "$BUILD_DIR/bin/deviceshell" run >>"$home/deviceshell.log" 2>&1 </dev/null &
  echo "The device shell runs now; its log is $home/deviceshell.log."
else
  echo "The device shell was already running."
fi

# Parlex itself, on this desktop.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: Parlex needs a desktop session (or: xvfb-run $BUILD_DIR/bin/parlex)." \
       "Without one, $BUILD_DIR/bin/pxwave records and plays from this terminal."
  exit 0
fi
echo "Starting Parlex."
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$BUILD_DIR/bin/parlex" "$@"
fi
exec "$BUILD_DIR/bin/parlex" "$@"
