#!/usr/bin/env bash
# Start-up time (process start to both pages loaded and answered through the bridge) and resident memory of the
# app process, on a private desktop. Usage: scripts/bench-startup.sh [path/to/sayvo]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$here/build/sayvo}
exec "$here/tests/integration/desktop/with-desktop.sh" bash -c '
  app=$1 pages=$2
  for run in 1 2 3; do
    out=$(mktemp)
    start=$(date +%s%N)
    SAYVO_UI_DIR=$pages "$app" >"$out" 2>&1 &
    pid=$!
    until grep -q "RESULT" "$out" && grep -q "HUD READY" "$out"; do sleep 0.005; done
    ready=$(date +%s%N)
    sleep 2
    rss=$(awk "/VmRSS/ {print \$2}" /proc/$pid/status)
    kill -TERM $pid; wait $pid || true
    echo "run $run: both pages loaded after $(( (ready - start) / 1000000 )) ms; app process RSS $(( rss / 1024 )) MB"
    rm -f "$out"
  done
' bash "$app" "$here/tests/integration/desktop/bridge_pages"
