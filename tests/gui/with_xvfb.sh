#!/usr/bin/env bash
# with_xvfb.sh COMMAND...: runs COMMAND on a display of its own, a fresh Xvfb
# server with GLX, rendered in software by Mesa, and stops the server after.
set -uo pipefail

numfile=$(mktemp)
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp +extension GLX 5>"$numfile" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [ -s "$numfile" ] && break
    sleep 0.1
done
display=$(head -n 1 "$numfile")
rm -f "$numfile"
if [ -z "$display" ]; then
    echo "with_xvfb: Xvfb did not start" >&2
    kill "$server" 2>/dev/null
    exit 1
fi

DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
