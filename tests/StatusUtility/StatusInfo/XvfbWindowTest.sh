#!/bin/sh
# The real status window on an X display (Xvfb, Qt's xcb platform): it maps
# a window titled with the printer's name, draws it with its icons and text,
# and holds its open-window marker while it lives.
# Usage: XvfbWindowTest.sh <StatusInfoQP-40>
set -eu
window=$1
tree=$(mktemp -d /tmp/qp40-xvfb-XXXXXX)
chmod 0755 "$tree"
xvfb=""
app=""
cleanup() {
    [ -z "$app" ] || kill "$app" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$tree"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb picks a free display and tells its number.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$tree/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$tree/display" ] && break; sleep 0.1; done
[ -s "$tree/display" ] || fail "Xvfb did not start"
display=":$(cat "$tree/display")"

serial='QP4%200012%20345'
cache="$tree/run/morvane/QP-40"
mkdir -p "$cache"
chmod 1777 "$cache"
printf '#PRINTER_INFORMATION\nMODEL="QP-40"\nPRINTER_STATUS="00000"\nPRINTER_MESSAGE="00001"\n' \
    > "$cache/QP-40_$serial.log"

env -i PATH="$PATH" DISPLAY="$display" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 QP40_ROOT="$tree" \
    CUPS_SERVER=127.0.0.1:9 ASAN_OPTIONS=detect_leaks=0 \
    "$window" "$serial" "MORVANE SYSTEMS QP-40" >"$tree/window.log" 2>&1 &
app=$!

id=""
for _ in $(seq 100); do
    id=$(xwininfo -root -tree -display "$display" 2>/dev/null |
         awk '/"MORVANE SYSTEMS QP-40"/ { print $1; exit }')
    [ -n "$id" ] && break
    sleep 0.1
done
[ -n "$id" ] || { cat "$tree/window.log" >&2; fail "no window titled with the printer's name"; }
sleep 1.5  # the first poll fills the fields

colours=$(xwd -id "$id" -silent -display "$display" | convert xwd:- -format '%k' info:)
[ "$colours" -gt 20 ] || fail "the window is not drawn ($colours colours)"
[ -e "$cache/QP-40_${serial}_UTIL" ] || fail "no open-window marker"
[ -e "$cache/QP-40_${serial}_START_UTIL" ] || fail "no start marker"
kill -TERM "$app"
wait "$app" 2>/dev/null || true
app=""
echo "PASS: window $id drawn with $colours colours"
