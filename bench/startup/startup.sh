#!/usr/bin/env bash
# Start-up of the desktop translator against the smallest Qt WebEngine window:
# time from start to the main window shown and painted (hyperfine, under a
# virtual X server), then the resident memory of each program with its
# WebEngine helper processes once it is up.
#
#   bench/startup/startup.sh [build-dir]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
bin="$build/bin"
for p in quorvia bench_startup_webview; do
    [[ -x "$bin/$p" ]] || { echo "missing $bin/$p: build targets quorvia and bench_startup_webview" >&2; exit 1; }
done

# The converter reads its rates file at start and warns in a dialog when there
# is none; give it the sample rates so nothing waits for a click.
if [[ ! -e "$bin/CurrencyRates.xml" ]]; then
    cp "$root/scripts/local/eurofxref-daily.xml" "$bin/CurrencyRates.xml"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A private registry and config folder: no real settings are read or changed.
export LEXARO_REGISTRY_DIR="$work/registry" XDG_CONFIG_HOME="$work/config"
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"

cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -euo pipefail
cd "$bin"
LEXARO_EXIT_AFTER_SHOW=1 ./quorvia
LEXARO_EXIT_AFTER_SHOW=1 ./bench_startup_webview
hyperfine --warmup 2 --runs "\${RUNS:-15}" --export-json "$work/startup.json" \\
    -n quorvia 'LEXARO_EXIT_AFTER_SHOW=1 ./quorvia' \\
    -n webview 'LEXARO_EXIT_AFTER_SHOW=1 ./bench_startup_webview'

# Resident memory of a program and its helper processes, a few seconds after
# its window came up.
rss_tree() {
    local pid=\$1 total=0 p
    for p in \$pid \$(pgrep -P "\$pid" || true) \$(for c in \$(pgrep -P "\$pid" || true); do pgrep -P "\$c" || true; done); do
        total=\$(( total + \$(awk '/^VmRSS/ {print \$2}' "/proc/\$p/status" 2>/dev/null || echo 0) ))
    done
    echo "\$total"
}
for prog in quorvia bench_startup_webview; do
    ./\$prog & pid=\$!
    sleep "\${SETTLE:-6}"
    own=\$(awk '/^VmRSS/ {print \$2}' "/proc/\$pid/status")
    echo "\$prog resident memory: main process \$((own / 1024)) MiB, with helper processes \$(( \$(rss_tree \$pid) / 1024 )) MiB"
    kill "\$pid"; wait "\$pid" 2>/dev/null || true
done
INNER
chmod +x "$work/inner.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/inner.sh"

python3 - "$work/startup.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
q, w = r["quorvia"]["median"], r["webview"]["median"]
print(f"median start to shown and painted: quorvia {q*1000:.0f} ms, webview {w*1000:.0f} ms, ratio {q/w:.2f}")
PY
