#!/bin/bash
# Runs a test program on the X11 platform, on a virtual display of its own so
# that no other test takes its window's keyboard focus. Exit code 77 (skip)
# without Xvfb, or 1 where QUILLMERE_REQUIRE_X11=1 (scripts/test, so CI): some
# key bindings exist only there, and a skipped run would hide their faults.
# Usage: run_on_x11.sh PROGRAM [ARGS...]
missing=77
[[ "${QUILLMERE_REQUIRE_X11:-0}" == 1 ]] && missing=1
command -v Xvfb >/dev/null || { echo "skipped: no Xvfb"; exit $missing; }
runtime=$(mktemp -d /tmp/quillmere-x11.XXXXXX)
chmod 700 "$runtime"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$runtime/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [[ -s "$runtime/display" ]] && break; sleep 0.1; done
if [[ ! -s "$runtime/display" ]]; then
  kill $xvfb 2>/dev/null
  rm -rf "$runtime"
  echo "skipped: Xvfb did not start"
  exit $missing
fi
status=0
DISPLAY=":$(head -n1 "$runtime/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" "$@" || status=$?
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
rm -rf "$runtime"
exit $status
