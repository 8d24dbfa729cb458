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

# Until the recorder program exists, show what the device holds.
echo
echo "Registry:"
"$BUILD_DIR/bin/devreg" export 'HKCU\Software\Halvane'
"$BUILD_DIR/bin/devreg" export 'HKLM\Software\Microsoft\Shell\Keys\40C6'
