#!/usr/bin/env bash
# scripts/run leaves a client connected to the demo server: the script runs on
# a free port with the offscreen platform, and a probe looks for the client's
# user on the server. Usage: check_run_script.sh SOURCE_DIR BUILD_DIR PROBE
set -uo pipefail
root=$1 build=$2 probe=$3
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen BUILD_DIR=$build DEMO_PORT=$port \
  "$root/scripts/run" >"$runtime/run.log" 2>&1 &
pid=$!
status=0
"$probe" "$port" guest 120 || status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [[ $status -ne 0 ]]; then
  cat "$runtime/run.log"
fi
# The script takes its demo server and client with it.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "the demo server still runs after the script ended"
  status=1
fi
rm -rf "$runtime"
exit $status
