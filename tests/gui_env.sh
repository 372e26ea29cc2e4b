#!/bin/sh
# Runs one test program in a sandbox of its own: a fresh HOME, XDG_CONFIG_HOME and
# XDG_RUNTIME_DIR (0700), a null ALSA sound device, and either Qt's offscreen platform
# (the default) or a private Xvfb (--xvfb). No test ever touches a real user's settings.
# The sandbox and the X server are the end-to-end harness's (tests/e2e/harness.py).
exec /usr/bin/python3 "$(dirname "$0")/e2e/harness.py" "$@"
