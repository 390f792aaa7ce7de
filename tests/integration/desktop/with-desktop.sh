#!/usr/bin/env bash
# Runs a test program on a private desktop: temporary HOME and XDG folders, a D-Bus session (the accessibility
# bus starts on demand) with an unlocked keyring, Xvfb on a free display, openbox as window manager. Kills exactly
# what it started.
# Without Xvfb or openbox the program still runs, with SAYVO_NO_DISPLAY saying why, so tests skip clearly.
set -uo pipefail
run=$(mktemp -d /tmp/sayvo-desktop-XXXXXX)
export HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" \
  XDG_CACHE_HOME="$run/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS DISPLAY

for tool in Xvfb openbox dbus-run-session xprop; do
  if ! command -v "$tool" >/dev/null; then
    export SAYVO_NO_DISPLAY="$tool is not installed"
    "$@"
    status=$?
    rm -rf "$run"
    exit $status
  fi
done

inner="$run/inner.sh"
cat > "$inner" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
# An unlocked throw-away keyring as the Secret Service, as a signed-in desktop has one.
if command -v gnome-keyring-daemon >/dev/null; then
  printf %s sayvo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
fi
exec 5>"$SAYVO_RUN/display"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp >"$SAYVO_RUN/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s "$SAYVO_RUN/display" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$SAYVO_RUN/display")" GDK_BACKEND=x11
openbox --sm-disable >"$SAYVO_RUN/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
"$@"
status=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
exit $status
INNER
chmod +x "$inner"
SAYVO_RUN="$run" dbus-run-session -- "$inner" "$@"
status=$?
rm -rf "$run"
exit $status
