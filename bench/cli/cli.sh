#!/usr/bin/env bash
# Whole runs of `lexaro page` beside curl fetching the same translation
# request from the same local service, so the command's own cost (start-up,
# settings, HTML to text) shows as the difference between the two.
#
#   bench/cli/cli.sh [BUILD_DIR]    (hyperfine; results in the terminal)
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../../build}" && pwd)"
work="$(mktemp -d)"
trap 'kill "$svc" 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/www"
{
    echo '<html><head><title>Bench</title></head><body>'
    for i in $(seq 1 200); do echo "<p>Paragraph $i with <b>some</b> words &amp; a <a href=\"/x$i\">link</a>.</p>"; done
    echo '</body></html>'
} > "$work/www/page.html"
"$build/bin/lexaro-service" --port 0 --root "$work/www" > "$work/service.log" 2>&1 &
svc=$!
for _ in $(seq 1 100); do grep -q '^listening on' "$work/service.log" && break; sleep 0.1; done
port="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/service.log")"
base="http://127.0.0.1:$port"
printf '[Service]\nTranslationServiceUrl=%s/babelfish/trurl_pagecontent?url=\n' "$base" > "$work/lexaro.conf"
export LEXARO_SETTINGS="$work/lexaro.conf"

hyperfine -N --warmup 5 --runs 60 --export-json "$work/runs.json" \
    "$build/bin/lexaro page $base/page.html --pair en_fr" \
    "curl -s --noproxy * -o /dev/null $base/babelfish/trurl_pagecontent?url=$base/page.html&lp=en_fr"
python3 - "$work/runs.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
m = [x["median"] * 1000 for x in r]
print(f"medians: lexaro page {m[0]:.1f} ms, curl {m[1]:.1f} ms, ratio {m[0] / m[1]:.2f}")
PY
