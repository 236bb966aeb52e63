#!/usr/bin/env bash
# Whole runs of the browser extension's native host: one popup's session
# (the messages a Translate click sends: interface, pair, connection,
# address) beside 1000 address requests in one process, so the cost of
# starting the host shows against the cost of a message.
#
#   bench/extension/bandhost.sh [BUILD_DIR]    (hyperfine; results in the terminal)
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../../build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export LEXARO_REGISTRY_DIR="$work/registry" LEXARO_SETTINGS="$work/lexaro.conf"
mkdir -p "$LEXARO_REGISTRY_DIR"
# A service address nobody listens on: the connection test is refused at once.
printf '[Service]\nTranslationServiceUrl=http://127.0.0.1:9/babelfish/trurl_pagecontent?url=\n' > "$LEXARO_SETTINGS"

python3 - "$work" <<'PY'
import struct, sys
def frame(s): b = s.encode(); return struct.pack("=I", len(b)) + b
address = '{"id":%d,"request":"address","source":0,"target":2,"page":"http://127.0.0.1/a b/c?x=1&y=2#top"}'
with open(sys.argv[1] + "/session.bin", "wb") as f:
    f.write(frame('{"id":1,"request":"interface"}') + frame('{"id":2,"request":"pair","source":0,"target":4}')
            + frame('{"id":3,"request":"connection"}') + frame(address % 4))
with open(sys.argv[1] + "/thousand.bin", "wb") as f:
    f.write(b"".join(frame(address % i) for i in range(1000)))
PY

host="$build/bin/lexaro-band-host"
# Both through the same small shell, which feeds the messages in.
hyperfine -N --warmup 5 --runs 60 --export-json "$work/runs.json" \
    -n "popup session (4 messages)" "bash -c '$host x < $work/session.bin > /dev/null'" \
    -n "1000 address requests" "bash -c '$host x < $work/thousand.bin > /dev/null'"
python3 - "$work/runs.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
m = [x["median"] * 1000 for x in r]
print(f"medians: session {m[0]:.2f} ms, 1000 requests {m[1]:.2f} ms, ratio {m[1] / m[0]:.2f}; "
      f"per extra request {(m[1] - m[0]) / 996 * 1000:.1f} us")
PY
