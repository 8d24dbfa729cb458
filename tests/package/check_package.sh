#!/usr/bin/env bash
# The Debian package as a new user has it, without installing it: unpacked
# into a temporary root (dpkg -x), its programs run from there with a fresh
# home, so nothing can lean on the build tree.
#   tests/package/check_package.sh PACKAGE.deb
# - nothing in the package names the folder it was built in;
# - pxwave records and plays back on the simulated sound device;
# - the first start set the device up with links into the unpacked root;
# - parlex shows its main screen, skin and all, under Xvfb.
set -euo pipefail
deb="$(realpath "${1:?usage: check_package.sh PACKAGE.deb}")"
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d /tmp/parlex-package-XXXXXX)"
pids=()
# The resident shell parlex starts leaves it: this check's is known by its
# program and its home, and ended by its id.
end_resident_shell() {
  [ -n "${bin:-}" ] || return 0
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(tr '\0' ' ' < "$proc/cmdline" 2>/dev/null)" = "$bin/deviceshell run " ] || continue
    if tr '\0' '\n' < "$proc/environ" 2>/dev/null | grep -qxF "HOME=$HOME"; then
      kill "${proc#/proc/}" 2>/dev/null || true
    fi
  done
}
cleanup() {
  end_resident_shell
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

root="$work/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
if grep -rlF "$source_root" "$root" >/dev/null; then
  fail "these files name the build's folder $source_root: $(grep -rlF "$source_root" "$root" | tr '\n' ' ')"
fi

# A new user: a home of nothing, the desktop's folders the default ones.
export HOME="$work/home"
mkdir -p "$HOME"
unset PARLEX_HOME PARLEX_DOCUMENTS PARLEX_RESOURCES XDG_DATA_HOME XDG_CONFIG_HOME PARLEX_NO_AUTOSTART
export PARLEX_STORAGE_CARDS=""
export PARLEX_AUDIO=sim

espeak-ng -w "$work/speech.wav" "Call the dentist on Tuesday" 2>/dev/null
sox "$work/speech.wav" -r 16000 "$work/speech16k.wav"
PARLEX_SIM_INPUT="$work/speech16k.wav" "$bin/pxwave" record "$work/memo.wav" --rate 16000 --seconds 2 >/dev/null \
  || fail "pxwave did not record"
frames="$(soxi -s "$work/memo.wav")"
[ "$frames" -ge 16000 ] || fail "the memo holds $frames frames"
PARLEX_SIM_OUTPUT="$work/heard.raw" "$bin/pxwave" play "$work/memo.wav" >/dev/null || fail "pxwave did not play"
cmp -s <(tail -c +45 "$work/memo.wav") "$work/heard.raw" || fail "what was played is not what was recorded"

device="$HOME/.local/share/parlex/device/Program Files/Parlex"
for link in parlex.exe:usr/bin/parlex pxnotif.exe:usr/bin/pxnotif pxplug.dll:usr/lib/*/parlex/pxplug.so; do
  name="${link%%:*}"
  expected="$(echo "$root"/${link#*:})"
  [ "$(readlink "$device/$name")" = "$expected" ] || fail "$name leads to $(readlink "$device/$name"), not $expected"
done
[ ! -e "$HOME/.local/share/applications" ] || fail "an installed Parlex wrote a menu entry of its own"

# The recorder on an X server and a session bus of its own; the resident
# shell it starts is this check's too.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 800x700x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 number <&"$displayfd" || fail "Xvfb did not start"
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
{ read -r DBUS_SESSION_BUS_ADDRESS; read -r bus; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
pids+=("$bus")
"$bin/parlex" >"$work/parlex.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 200); do
  window="$(xdotool search --onlyvisible --name '^Parlex$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no Parlex window: $(cat "$work/parlex.log")"
# The big red record button (left of its white dot) is drawn from the
# installed skin.
red=""
for _ in $(seq 100); do
  red="$(import -window "$window" -crop 1x1+108+189 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' || true)"
  [ -n "$red" ] && [ $((16#${red:1:2})) -gt 150 ] && [ $((16#${red:3:2})) -lt 100 ] && break
  sleep 0.1
done
[ $((16#${red:1:2})) -gt 150 ] && [ $((16#${red:3:2})) -lt 100 ] || {
  import -window "$window" /tmp/parlex-package-screen.png
  fail "no record button on the main screen (pixel $red; the screen: /tmp/parlex-package-screen.png)"
}
# The shell parlex started says so once it holds the device (a probe of
# its lock from here could keep it out).
log="$HOME/.local/share/parlex/deviceshell.log"
for _ in $(seq 200); do
  grep -q "deviceshell: running for" "$log" 2>/dev/null && break
  sleep 0.1
done
grep -q "deviceshell: running for" "$log" 2>/dev/null || fail "parlex started no resident shell: $(cat "$log" 2>/dev/null)"
echo "package check: $(basename "$deb") records, plays, sets up its device and shows its main screen from $root"
