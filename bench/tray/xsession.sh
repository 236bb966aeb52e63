#!/usr/bin/env bash
# Runs a command on a private virtual X server with a session bus of its own
# (and so an accessibility bus of its own), as the menu benchmarks need; the
# server ends with the command.
#
#   bench/tray/xsession.sh COMMAND [ARGS...]
#
# The command gets DISPLAY, QT_QPA_PLATFORM=xcb and
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
set -euo pipefail
if [[ "${1:-}" != --inside ]]; then
    exec dbus-run-session -- "$0" --inside "$@" 2> >(grep -v '^dbus-daemon' >&2)
fi
shift
work="$(mktemp -d)"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3> "$work/display" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
while [[ ! -s "$work/display" ]]; do sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
