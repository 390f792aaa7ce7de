#!/usr/bin/env bash
# What the app costs at rest, on a private desktop with software rendering: the proportional memory (PSS) and the
# CPU of every process of the app (the app, WebKit's web and network processes, the built-in service it started),
# over 10 s with the main window shown on the sign-in page, then with it hidden by its own close button.
# Usage: scripts/bench-rest.sh [path/to/sayvo]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$here/build/sayvo}
exec "$here/tests/integration/desktop/with-desktop.sh" bash -c '
  app=$1
  ticks=$(getconf CLK_TCK)
  cpu_ticks() { awk "{print \$14 + \$15}" /proc/$1/stat 2>/dev/null || echo 0; }
  pss_kb() { awk "/^Pss:/ {print \$2}" /proc/$1/smaps_rollup 2>/dev/null || echo 0; }
  name_of() { tr "\0" " " </proc/$1/cmdline | awk "{print \$1}" | xargs basename; }
  processes() { echo "$pid"; pgrep -P "$pid" || true; }
  measure() {
    local label=$1 seconds=10
    declare -A before
    for p in $(processes); do before[$p]=$(cpu_ticks $p); done
    sleep $seconds
    local total_cpu=0 total_pss=0
    echo "$label:"
    for p in $(processes); do
      local used=$(( $(cpu_ticks $p) - ${before[$p]:-0} ))
      local cpu=$(awk -v t=$used -v hz=$ticks -v s=$seconds "BEGIN {printf \"%.1f\", 100 * t / hz / s}")
      local pss=$(( $(pss_kb $p) / 1024 ))
      printf "  %-24s %6s %% of a core  %5s MB PSS\n" "$(name_of $p)" "$cpu" "$pss"
      total_cpu=$(awk -v a=$total_cpu -v b=$cpu "BEGIN {print a + b}")
      total_pss=$(( total_pss + pss ))
    done
    printf "  %-24s %6s %% of a core  %5s MB PSS\n" "all" "$total_cpu" "$total_pss"
  }
  out=$(mktemp)
  "$app" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 200); do xdotool search --name "^Sayvo$" >/dev/null 2>&1 && break; sleep 0.05; done
  sleep 8  # pages loaded, the service up, start-up work done
  measure "main window shown (sign-in page)"
  # The close button of the page, 46 px into the main window (the tall one of the two shown windows).
  for window in $(xdotool search --onlyvisible --name "^Sayvo$"); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$HEIGHT" -ge 800 ] && break
  done
  xdotool mousemove $((X + 46)) $((Y + 47)) click 1
  sleep 3
  measure "main window hidden"
  kill -TERM $pid; wait $pid || true
  rm -f "$out"
' bash "$app"
