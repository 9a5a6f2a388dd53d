#!/bin/bash
# Runs a test program on the X11 platform, on a virtual display of its own so
# that no other test takes its window's keyboard focus. Exit code 77 (skip)
# without Xvfb, or 1 where QUILLMERE_REQUIRE_X11=1 (scripts/test, so CI): some
# key bindings exist only there, and a skipped run would hide their faults.
# Usage: run_on_x11.sh [--screen WIDTHxHEIGHT] [--window-manager] PROGRAM [ARGS...]
#   --screen: the display's size (1280x1024 without it).
#   --window-manager: openbox frames and places the windows, as on a desktop;
#     the program finds QUILLMERE_TEST_WINDOW_MANAGER=1.
missing=77
[[ "${QUILLMERE_REQUIRE_X11:-0}" == 1 ]] && missing=1
screen=1280x1024
manager=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --window-manager) manager=1; shift ;;
    *) break ;;
  esac
done
command -v Xvfb >/dev/null || { echo "skipped: no Xvfb"; exit $missing; }
if ((manager)) && ! command -v openbox >/dev/null; then
  echo "skipped: no openbox"
  exit $missing
fi
runtime=$(mktemp -d /tmp/quillmere-x11.XXXXXX)
chmod 700 "$runtime"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$runtime/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [[ -s "$runtime/display" ]] && break; sleep 0.1; done
if [[ ! -s "$runtime/display" ]]; then
  kill $xvfb 2>/dev/null
  rm -rf "$runtime"
  echo "skipped: Xvfb did not start"
  exit $missing
fi
display=":$(head -n1 "$runtime/display")"
wm=
answers() { DISPLAY=$display timeout 5 xprop -root "$@" >/dev/null 2>&1; }
if ((manager)); then
  # The display may answer a moment after it named itself on a busy machine.
  for _ in $(seq 1 100); do answers && break; sleep 0.1; done
  # Ready once it names itself on the root window; started again should it
  # have given up on a display that was slow to answer.
  for attempt in 1 2 3; do
    DISPLAY=$display openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 1 150); do
      DISPLAY=$display timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break 2
      kill -0 $wm 2>/dev/null || break
      sleep 0.1
    done
    kill $wm 2>/dev/null
    wait $wm 2>/dev/null
    wm=
  done
  if [[ -z "$wm" ]]; then
    cat "$runtime/openbox.log"
    kill $xvfb 2>/dev/null
    rm -rf "$runtime"
    echo "openbox did not start"
    exit 1
  fi
  export QUILLMERE_TEST_WINDOW_MANAGER=1
fi
status=0
DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" "$@" || status=$?
[[ -n "$wm" ]] && { kill $wm 2>/dev/null; wait $wm 2>/dev/null; }
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
rm -rf "$runtime"
exit $status
