#!/usr/bin/env bash
# The layers keep to themselves:
# - above platform/ (shared, alarms, recorder, notifier, todayitem, tools)
#   nothing includes Qt;
#   the art generator, a tool run at build time, draws with Qt directly;
# - includes run one way: platform/ includes nothing of the layers above
#   it, shared/ nothing of the programs' (alarms, recorder, notifier,
#   todayitem, tools);
# - below platform/ nothing names the product, its maker or its programs.
#   The device's environment variables (PARLEX_HOME, ...) and its home
#   folder ($XDG_DATA_HOME/parlex) keep the names users and scripts know.
# Tests and benchmarks may use Qt: they look into the screens' pixels and
# compare with bare Qt.
set -uo pipefail
root="${1:?usage: check_layers.sh SOURCE_ROOT}"
cd "$root" || exit 2
failed=0

qt=$(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]Q[A-Za-z]*[>/"]' \
        shared alarms recorder notifier todayitem tools 2>/dev/null | grep -v '^tools/artgen/')
if [ -n "$qt" ]; then
  echo "Qt included above the platform:"
  echo "$qt"
  failed=1
fi

upward=$( (grep -rnE --include='*.cpp' --include='*.h' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(shared|alarms|recorder|notifier|todayitem|tools)/' platform
           grep -rnE --include='*.cpp' --include='*.h' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(alarms|recorder|notifier|todayitem|tools)/' shared) 2>/dev/null)
if [ -n "$upward" ]; then
  echo "Included from a layer above:"
  echo "$upward"
  failed=1
fi

names=$(grep -rnIE 'parlex|halvane|pxnotif|pxplug' -i platform |
        sed -E 's/PARLEX_[A-Z_]+//g; s#(HOME|share|")/parlex##g' |
        grep -iE '^[^:]+:[0-9]+:.*(parlex|halvane|pxnotif|pxplug)')
if [ -n "$names" ]; then
  echo "The product named below the platform:"
  echo "$names"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "Layers: no Qt above the platform, no include from above, no product name below it"
exit "$failed"
