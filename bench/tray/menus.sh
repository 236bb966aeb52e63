#!/usr/bin/env bash
# The interface translator's menu reading: `pellisk-menus` with a Qt program
# in front whose menu bar holds one menu of 50 items, side by side with the
# same reader skipping that program and searching for a frame once (process
# start, bus, one frame search), on a private virtual X server, session bus
# and accessibility bus (xsession.sh).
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
"$bin/qtmenus" --items 50 > "$work/fixture.log" 2>&1 &
fixture=\$!
/usr/bin/python3 "$root/tests/tray/fixtures/waitactive.py" \$fixture 30
"$bin/pellisk-menus" | grep -c '^item ' | sed 's/^/items read: /'
hyperfine --warmup 3 --runs "$runs" -N --export-json "$work/result.json" \
    -n "snapshot, 50-item menu" "$bin/pellisk-menus" \
    -n "reader without the walk" "$bin/pellisk-menus --skip-pid \$fixture --attempts 1"
kill \$fixture
/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
for x in r:
    print("median %-26s %.1f ms" % (x["command"] + ":", x["median"] * 1000))
print("ratio of medians: %.2f" % (r[0]["median"] / r[1]["median"]))
PY
INNER
chmod +x "$work/inner.sh"
"$here/xsession.sh" "$work/inner.sh"
