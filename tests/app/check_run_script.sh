#!/usr/bin/env bash
# scripts/run leaves a client connected to the demo server: the script runs on
# a free port with the offscreen platform, and a probe looks for the client's
# user on the server. Ending the script ends the client and the demo server
# within a short time. Usage: check_run_script.sh SOURCE_DIR BUILD_DIR PROBE
# The client gets a runtime folder and settings of its own (one running
# instance per settings file); scripts/with-test-env names its sound and
# speech servers outright.
set -uo pipefail
root=$1 build=$2 probe=$3
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
runtime=$(mktemp -d)
chmod 700 "$runtime"
# A session of its own, so whatever the script leaves behind can be ended.
XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$runtime/config QT_QPA_PLATFORM=offscreen BUILD_DIR=$build DEMO_PORT=$port \
  setsid "$root/scripts/run" >"$runtime/run.log" 2>&1 &
pid=$!
status=0
"$probe" "$port" guest 120 || status=$?
# Ending the script ends the client like a quit (it ends its session first).
kill "$pid" 2>/dev/null
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the script and its client did not end within 10 s of a termination request"
  status=1
fi
if pgrep -s "$pid" >/dev/null; then
  echo "processes of the script still run after it ended:"
  ps -o pid,args -s "$pid"
  status=1
fi
kill -KILL -- -"$pid" 2>/dev/null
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
