#!/usr/bin/env bash
# The interface translator end to end (bench_tray_menus): `pellisk --hotkey`
# to the dialog's list holding the 51 texts of a Qt program's 50-item menu
# with their translations, against lexaro-service on Apertium (en -> es) and
# on its marking engine. Private virtual X server, session and accessibility
# buses. One hot key first warms the service (not timed). Prints each
# repetition's median/min/max, then over every hot key the median, 10th and
# 90th percentiles, the slowest and how many took over 300 ms.
#
#   bench/tray/menus_e2e.sh [build-dir] [repetitions]   (defaults: build, 5;
#                                                       10 hot keys each)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
reps="${2:-5}"
bin="$build/bin"
[[ -x "$bin/bench_tray_menus" ]] || { echo "missing $bin/bench_tray_menus: build target bench_tray_menus" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -euo pipefail
LEXARO_BENCH_EACH=1 "$bin/bench_tray_menus" --benchmark_repetitions="$reps" \
    --benchmark_out="$work/result.json" --benchmark_out_format=json \
    > "$work/console.txt" 2> "$work/each.txt"
INNER
chmod +x "$work/inner.sh"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$here/xsession.sh" "$work/inner.sh"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$work/result.json" "$work/each.txt" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration" and not b.get("error_occurred"):
        runs.setdefault(b["run_name"], []).append(b)
for name, bs in runs.items():
    medians = [b["median_ms"] for b in bs]
    print("%s: per repetition (10 hot keys) median/min/max ms: %s" % (
        name, ", ".join("%.0f/%.0f/%.0f" % (b["median_ms"], b["min_ms"], b["max_ms"]) for b in bs)))
    print("  median of the repetitions' medians %.0f ms (spread %.0f-%.0f); all hot keys %.0f-%.0f ms" % (
        statistics.median(medians), min(medians), max(medians),
        min(b["min_ms"] for b in bs), max(b["max_ms"] for b in bs)))
each = {}
for line in open(sys.argv[2]):
    p = line.split()
    if len(p) == 2 and p[0] in ("apertium", "marking"):
        each.setdefault(p[0], []).append(float(p[1]))
for engine, ts in each.items():
    ts.sort()
    n = len(ts)
    print("%s, every hot key (n=%d): median %.0f ms, p10 %.0f, p90 %.0f, max %.0f, over 300 ms: %d" % (
        engine, n, statistics.median(ts), ts[n // 10], ts[n * 9 // 10], ts[-1],
        sum(t > 300 for t in ts)))
PY
