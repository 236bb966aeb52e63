#!/usr/bin/env bash
# Requests per second of the page service, two builds side by side, with wrk
# (Debian package "wrk") on loopback: a static page and the translation of a
# 20 KB page of the service's own host, each with 4 and 64 clients. Runs
# alternate between the builds so both see the same machine; each cell gives
# the median of the runs, their spread (min-max) and the ratio to the first
# build.
#
#   bench/service/service_load.sh BEFORE_SERVICE AFTER_SERVICE [RUNS] [SECONDS]
#   bench/service/service_load.sh --memory BEFORE_SERVICE AFTER_SERVICE
#
# LEXARO_BENCH_SCENARIOS picks cells, e.g. "static 4,translate 64".
#
# --memory instead starts each build, asks it for 32 translations of a 5 MB
# page at once (each page also served by that same build) and prints its peak
# resident memory (VmHWM).
set -euo pipefail

memory=0
if [[ "${1:-}" == "--memory" ]]; then
    memory=1
    shift
fi
before="${1:?before: path of a lexaro-service}"
after="${2:?after: path of a lexaro-service}"
runs="${3:-3}"
seconds="${4:-5}"

work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The pages: a small static page and a 20 KB page of running text and markup.
mkdir -p "$work/www"
block='<div class="entry"><h2>Heading of an entry</h2><p>Some running text with <b>bold</b> words, an &amp; entity and <a href="/path/to/page.html?a=1&amp;b=2">a link</a>.</p><ul><li>first</li><li>second</li></ul></div>'
{
    echo '<!DOCTYPE html><html><head><title>Static page</title></head><body>'
    for _ in $(seq 1 12); do echo "$block"; done
    echo '</body></html>'
} > "$work/www/index.html"
{
    echo '<!DOCTYPE html><html><head><title>Page to translate</title></head><body>'
    for _ in $(seq 1 $((20000 / ${#block} + 1))); do echo "$block"; done
    echo '</body></html>'
} > "$work/www/page20k.html"
: > "$work/empty.conf"

# start BINARY LOGNAME [OPTIONS]: prints the port and process id once the
# service listens (it runs in a subshell: the caller records the id).
start() {
    LEXARO_SETTINGS="$work/empty.conf" "$1" --port 0 --root "$work/www" "${@:3}" \
        > "$work/$2.log" 2>&1 &
    local port=""
    for _ in $(seq 1 300); do
        port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$2.log" 2>/dev/null)"
        [[ -n "$port" ]] && break
        sleep 0.1
    done
    [[ -n "$port" ]] || { echo "$1 did not start:" >&2; cat "$work/$2.log" >&2; exit 1; }
    echo "$port $!"
}

if (( memory )); then
    head -c $((5 * 1024 * 1024)) /dev/zero | tr '\0' 'w' | fold -w 1000 |
        sed 's|.*|<p>&</p>|' > "$work/www/big.html"
    for which in before after; do
        bin="$before"; [[ "$which" == after ]] && bin="$after"
        read -r port pid < <(start "$bin" "mem-$which" --max-bytes 6000000)
        pids+=("$pid")
        base="http://127.0.0.1:$port"
        clients=()
        for _ in $(seq 1 32); do
            curl -s -o /dev/null --max-time 300 \
                "$base/babelfish/trurl_pagecontent?url=$base/big.html&lp=en_fr" &
            clients+=($!)
        done
        wait "${clients[@]}"
        echo "$which: peak $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")," \
            "now $(awk '/VmRSS/ {print $2, $3}' "/proc/$pid/status")"
        kill "$pid"
    done
    exit 0
fi

declare -A results failures
scenarios=("static 4" "static 64" "translate 4" "translate 64")
[[ -n "${LEXARO_BENCH_SCENARIOS:-}" ]] && IFS=, read -r -a scenarios <<< "$LEXARO_BENCH_SCENARIOS"
for run in $(seq 1 "$runs"); do
    for scenario in "${scenarios[@]}"; do
        read -r kind clients <<< "$scenario"
        for which in before after; do
            # A fresh process for every measurement: what one load leaves
            # behind (a backlog, a stuck pool) must not count against the next.
            bin="$before"; [[ "$which" == after ]] && bin="$after"
            read -r port pid < <(start "$bin" "$which")
            pids+=("$pid")
            base="http://127.0.0.1:$port"
            url="$base/index.html"
            [[ "$kind" == translate ]] &&
                url="$base/babelfish/trurl_pagecontent?url=$base/page20k.html&lp=en_fr"
            threads=2; (( clients < threads )) && threads="$clients"
            out="$(wrk -t"$threads" -c"$clients" -d"${seconds}s" --timeout 20s \
                -H 'Connection: close' "$url")"
            rps="$(awk '/^Requests\/sec:/ {print $2}' <<< "$out")"
            # Refusals and errors count as requests for wrk: keep them apart.
            bad="$(awk '/Non-2xx/ {n += $NF} /Socket errors/ {n += 1} END {print n + 0}' <<< "$out")"
            results["$kind $clients $which"]+="$rps "
            failures["$kind $clients $which"]=$(( ${failures["$kind $clients $which"]:-0} + bad ))
            echo "run $run: $kind, $clients clients, $which: $rps requests/s, not ok: $bad" >&2
            kill "$pid"
            while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
        done
    done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
spread() { tr ' ' '\n' | grep -v '^$' | sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {print lo "-" hi}'; }
printf '%-10s %7s  %-26s %-26s %-12s %s\n' scenario clients "before: median (min-max)" \
    "after: median (min-max)" "after/before" "non-2xx answers, +1 per run with socket errors (before/after)"
for scenario in "${scenarios[@]}"; do
    read -r kind clients <<< "$scenario"
    b="${results["$kind $clients before"]}"
    a="${results["$kind $clients after"]}"
    mb="$(median <<< "$b")"
    ma="$(median <<< "$a")"
    printf '%-10s %7s  %-26s %-26s %-12s %s\n' "$kind" "$clients" "$mb ($(spread <<< "$b"))" \
        "$ma ($(spread <<< "$a"))" \
        "$(awk -v a="$ma" -v b="$mb" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" \
        "${failures["$kind $clients before"]}/${failures["$kind $clients after"]}"
done
