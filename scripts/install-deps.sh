#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent and quiet: it asks apt only for what
# dpkg says is missing, so a machine that has everything pays one dpkg query.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config make
  # libraries
  libfmt-dev nlohmann-json3-dev libicu-dev libglib2.0-dev libsecret-1-dev libcurl4-openssl-dev
  libopusenc-dev libopus-dev libpulse-dev libx11-dev libxtst-dev libxi-dev libxext-dev libxkbcommon-dev libatspi2.0-dev
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # the built-in service: HTTP server, storage, password hashes and tokens, Ogg Opus decoding, the offline
  # recogniser and its English model
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libogg-dev libopus-dev libpocketsphinx-dev pocketsphinx-en-us
  # ffmpeg: the second upload encoding, and test audio
  ffmpeg
  # fuzz targets (make fuzz, and briefly in make test): clang with libFuzzer
  clang-16 libclang-rt-16-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libopusfile-dev
  # test speech that the offline recogniser understands (a natural voice, resampled by sox)
  festival festvox-us-slt-hts sox
  # the virtual microphone of the audio integration test
  pulseaudio pulseaudio-utils
  # the desktop integration tests: a private X server, window manager and accessibility bus
  xvfb xauth x11-utils x11-xserver-utils x11-xkb-utils xdotool openbox at-spi2-core libgtk-3-dev
  # a compositing manager, to see the windows with and without one
  xcompmgr
  # page tests: Debian's chromium driven by playwright-core from npm
  chromium nodejs fonts-noto-color-emoji
  # credential-store integration test: a private session bus with a real Secret Service
  dbus gnome-keyring
  # a decimal-comma locale, built into a test's own folder
  locales
)
# Extra packages a target needs beyond these (make lint: the linters).
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# Debian's nodejs comes without npm; other builds of nodejs carry their own and must not get Debian's.
if ! command -v npm >/dev/null; then
  echo "installing: npm"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
