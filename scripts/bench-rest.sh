#!/usr/bin/env bash
# What the app costs at rest, on a private desktop with software rendering: the proportional memory (PSS) and the
# CPU of every process of the app (the app, WebKit's web and network processes, the built-in service it started)
# with the main window shown on each screen a new user meets (sign-in, onboarding, overview), then hidden by its
# own close button (over 30 s), and the time from opening the main window to its first screen drawn.
# Usage: scripts/bench-rest.sh [path/to/sayvo]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$here/build/sayvo}
exec "$here/tests/integration/desktop/with-desktop.sh" bash -c '
  app=$1
  ticks=$(getconf CLK_TCK)
  log=$HOME/Library/Logs/Sayvo/sayvo.log
  store=$XDG_CONFIG_HOME/app.sayvo.desktop/store.json
  cpu_ticks() { awk "{print \$14 + \$15}" /proc/$1/stat 2>/dev/null || echo 0; }
  pss_kb() { awk "/^Pss:/ {print \$2}" /proc/$1/smaps_rollup 2>/dev/null || echo 0; }
  name_of() { tr "\0" " " </proc/$1/cmdline | awk "{print \$1}" | xargs basename; }
  processes() { echo "$pid"; pgrep -P "$pid" || true; }
  measure() {
    local label=$1 seconds=$2
    declare -A before
    for p in $(processes); do before[$p]=$(cpu_ticks $p); done
    sleep $seconds
    local total_cpu=0 total_pss=0
    echo "$label, over $seconds s:"
    for p in $(processes); do
      local used=$(( $(cpu_ticks $p) - ${before[$p]:-0} ))
      local cpu=$(awk -v t=$used -v hz=$ticks -v s=$seconds "BEGIN {printf \"%.1f\", 100 * t / hz / s}")
      local pss=$(( $(pss_kb $p) / 1024 ))
      printf "  %-24s %6s %% of a core  %5s MB PSS\n" "$(name_of $p)" "$cpu" "$pss"
      [ "$(name_of $p)" = sayvo-service ] && continue
      total_cpu=$(awk -v a=$total_cpu -v b=$cpu "BEGIN {print a + b}")
      total_pss=$(( total_pss + pss ))
    done
    printf "  %-24s %6s %% of a core  %5s MB PSS\n" "app with WebKit" "$total_cpu" "$total_pss"
  }
  main_window() {
    for window in $(xdotool search --onlyvisible --name "^Sayvo\$"); do
      eval "$(xdotool getwindowgeometry --shell "$window")"
      [ "$HEIGHT" -ge 800 ] && { echo "$window $X $Y"; return; }
    done
  }
  opened_ms() { grep -o "main window drawn [0-9]* ms" "$log" | tail -1 | awk "{print \$4}"; }

  "$app" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 200); do [ -n "$(main_window)" ] && break; sleep 0.05; done
  sleep 8  # pages loaded, the service up, start-up work done, the page quiet
  echo "main window drawn $(opened_ms) ms after it was opened (cold start)"
  measure "main window shown: sign-in" 10

  # Sign up by keys (the page focuses the name field), then the first onboarding step.
  xdotool type --delay 20 "Ana"; xdotool key Tab type --delay 20 "ana@example.com"
  xdotool key Tab type --delay 20 "secret-pw"; xdotool key Return
  for _ in $(seq 100); do grep -q ana@example.com "$store" 2>/dev/null && break; sleep 0.1; done
  sleep 9
  measure "main window shown: onboarding" 10
  for _ in $(seq 60); do
    grep -q "\"onboarding_complete\": true" "$store" 2>/dev/null && break
    xdotool key Return; sleep 0.6
  done
  sleep 9
  measure "main window shown: overview" 10

  read -r window X Y <<<"$(main_window)"
  xdotool mousemove $((X + 46)) $((Y + 47)) click 1
  sleep 8  # the hidden page is released after 5 s
  measure "main window hidden" 30

  for attempt in 1 2 3; do
    "$app" >/dev/null 2>&1  # a second launch shows the running one
    sleep 3
    echo "main window drawn $(opened_ms) ms after it was opened (reopened)"
    read -r window X Y <<<"$(main_window)"
    xdotool mousemove $((X + 46)) $((Y + 47)) click 1
    sleep 7
  done
  kill -TERM $pid; wait $pid || true
' bash "$app"
