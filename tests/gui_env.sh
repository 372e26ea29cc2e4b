#!/usr/bin/env bash
# Runs one test program in a sandbox of its own: a fresh HOME, XDG_CONFIG_HOME and
# XDG_RUNTIME_DIR (0700), a null ALSA sound device, and either Qt's offscreen platform
# (the default) or a private Xvfb (--xvfb). No test ever touches a real user's settings.
set -euo pipefail
use_xvfb=0
if [ "${1:-}" = "--xvfb" ]; then use_xvfb=1; shift; fi

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/selbrin-test.XXXXXX")
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$sandbox"
}
trap cleanup EXIT

export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_RUNTIME_DIR="$sandbox/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"

if [ "$use_xvfb" = 1 ]; then
  exec 3<> "$sandbox/displayfd"
  Xvfb -displayfd 3 -noreset -wr -screen 0 1280x1024x24 -nolisten tcp >"$sandbox/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    num=$(cat "$sandbox/displayfd" 2>/dev/null || true)
    [ -n "$num" ] && break
    sleep 0.05
  done
  [ -n "${num:-}" ] || { echo "Xvfb did not start"; cat "$sandbox/xvfb.log"; exit 1; }
  export DISPLAY=":$num" QT_QPA_PLATFORM=xcb
else
  unset DISPLAY WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=offscreen
fi
"$@"
