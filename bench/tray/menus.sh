#!/usr/bin/env bash
# The interface translator's menu reading: `pellisk-menus` with a Qt program
# in front whose menu bar holds one menu of 50 items, side by side with the
# same reader skipping that program (process start, bus, frame search only),
# on a private virtual X server, session bus and accessibility bus.
#
#   bench/tray/menus.sh [build-dir] [runs]      (defaults: build, 30)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-30}"
bin="$build/bin"
for p in pellisk-menus qtmenus; do
    [[ -x "$bin/$p" ]] || { echo "missing $bin/$p: build targets pellisk_menus_reader and qtmenus" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -euo pipefail
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3> "$work/display" &
xvfb=\$!
while [[ ! -s "$work/display" ]]; do sleep 0.05; done
export DISPLAY=":\$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$bin/qtmenus" --items 50 > "$work/fixture.log" 2>&1 &
fixture=\$!
/usr/bin/python3 "$root/tests/atspi/fixtures/waitactive.py" \$fixture 30
"$bin/pellisk-menus" | grep -c '^item ' | sed 's/^/items read: /'
hyperfine --warmup 3 --runs "$runs" -N --export-json "$work/result.json" \
    -n "snapshot, 50-item menu" "$bin/pellisk-menus" \
    -n "reader without the walk" "$bin/pellisk-menus --skip-pid \$fixture"
kill \$fixture \$xvfb
/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
for x in r:
    print("median %-26s %.1f ms" % (x["command"] + ":", x["median"] * 1000))
print("ratio of medians: %.2f" % (r[0]["median"] / r[1]["median"]))
PY
INNER
chmod +x "$work/inner.sh"
dbus-run-session -- "$work/inner.sh" 2> >(grep -v '^dbus-daemon' >&2)
