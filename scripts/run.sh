#!/usr/bin/env bash
# Installs what Parlex needs, builds it, installs the device and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
parlex_install_packages
parlex_build >/dev/null

"$BUILD_DIR/bin/deviceshell" install

# Until the recorder program exists, show what the device holds.
echo
echo "Registry:"
"$BUILD_DIR/bin/devreg" export 'HKCU\Software\Halvane'
"$BUILD_DIR/bin/devreg" export 'HKLM\Software\Microsoft\Shell\Keys\40C6'
