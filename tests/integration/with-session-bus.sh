#!/usr/bin/env bash
# Runs a test program in a private world: temporary HOME and XDG folders, no display, and a private D-Bus
# session with an unlocked gnome-keyring as the Secret Service. Without those programs the program still runs,
# with SAYVO_NO_KEYRING saying why, so keyring tests can skip with a clear message.
set -uo pipefail
run=$(mktemp -d /tmp/sayvo-bus-XXXXXX)
trap 'rm -rf "$run"' EXIT
export HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" \
  XDG_CACHE_HOME="$run/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  export SAYVO_NO_KEYRING="dbus-run-session or gnome-keyring-daemon is not installed"
  "$@"
  exit $?
fi
# The keyring password only unlocks this throw-away keyring; it must not be empty.
dbus-run-session -- sh -c 'printf %s sayvo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
