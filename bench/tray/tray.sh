#!/usr/bin/env bash
# The tray translator's running cost, side by side with the smallest Qt
# WebEngine window (bench_startup_webview):
#   1. resident memory, helper processes included, of `pellisk /hide` idle in
#      the notification area against the bare WebEngine window, RUNS times each
#      (goal: at most 0.3 x);
#   2. time from `pellisk --hotkey` to the dialog mapped on the X server
#      (goal: under 100 ms), LATENCY_RUNS times.
# Everything runs on a private virtual X server and session bus with a
# minimal tray host (watcher.py).
#
#   bench/tray/tray.sh [build-dir]      (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
bin="$build/bin"
for p in pellisk bench_startup_webview; do
    [[ -x "$bin/$p" ]] || { echo "missing $bin/$p: build targets pellisk, bench_startup_webview and quorvia_help" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LEXARO_REGISTRY_DIR="$work/registry" XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/xdg"
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu" QT_QPA_PLATFORM=xcb

cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -euo pipefail
/usr/bin/python3 "$here/watcher.py" > "$work/watcher.log" &
watcher=\$!
for _ in \$(seq 100); do grep -q ready "$work/watcher.log" 2>/dev/null && break; sleep 0.05; done

# Resident memory (KiB) of a process and all its descendants.
rss_tree() {
    local total=0 p
    for p in \$(ps -o pid= --ppid "\$1" 2>/dev/null) ; do total=\$(( total + \$(rss_tree "\$p") )); done
    echo \$(( total + \$(awk '/^VmRSS/ {print \$2}' "/proc/\$1/status" 2>/dev/null || echo 0) ))
}
cd "$bin"
for run in \$(seq "\${RUNS:-5}"); do
    for prog in "./pellisk /hide" "./bench_startup_webview"; do
        \$prog > /dev/null 2>&1 & pid=\$!
        sleep "\${SETTLE:-6}"
        echo "\${prog%% *} \$(rss_tree \$pid)" >> "$work/rss.txt"
        kill "\$pid"; wait "\$pid" 2>/dev/null || true
    done
done

./pellisk /hide > /dev/null 2>&1 & pid=\$!
sleep 2
/usr/bin/python3 "$here/maplatency.py" ./pellisk "\${LATENCY_RUNS:-30}" > "$work/latency.txt"
echo "pellisk after the dialog was shown: \$(( \$(rss_tree \$pid) / 1024 )) MiB with helper processes"
kill "\$pid"; wait "\$pid" 2>/dev/null || true
kill "\$watcher"
echo "load average during the run: \$(cut -d' ' -f1-3 /proc/loadavg)"
INNER
chmod +x "$work/inner.sh"
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "$work/inner.sh"

/usr/bin/python3 - "$work/rss.txt" "$work/latency.txt" <<'PY'
import statistics, sys
rss = {}
for line in open(sys.argv[1]):
    prog, kib = line.split()
    rss.setdefault(prog, []).append(int(kib) / 1024)
def show(name, xs):
    return f"{name}: median {statistics.median(xs):.0f} MiB (min {min(xs):.0f}, max {max(xs):.0f}, {len(xs)} runs)"
t, w = rss["./pellisk"], rss["./bench_startup_webview"]
print("resident memory with helper processes, idle:")
print("  " + show("pellisk /hide", t))
print("  " + show("bare WebEngine window", w))
print(f"  ratio of medians {statistics.median(t) / statistics.median(w):.2f}")
lat = {}
for line in open(sys.argv[2]):
    name, ms = line.split()
    lat.setdefault(name, []).append(float(ms))
for name, label in (("pellisk", "pellisk --hotkey"), ("dbus-send", "dbus-send (floor)")):
    ms = lat[name]
    q = statistics.quantiles(ms, n=10)
    print(f"{label} to dialog mapped: median {statistics.median(ms):.1f} ms, "
          f"min {min(ms):.1f}, p90 {q[-1]:.1f}, max {max(ms):.1f} ({len(ms)} runs)")
print(f"  ratio of medians {statistics.median(lat['pellisk']) / statistics.median(lat['dbus-send']):.2f}")
PY
