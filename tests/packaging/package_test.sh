#!/usr/bin/env bash
# Builds the Debian package from the built tree with CPack, unpacks it into a
# throwaway root and checks what a person installing it meets: the file
# layout, launchers, metainfo, icons, man pages, shell completion, and
# `lexaro page` against the service started as its user unit starts it. As
# root, and when every dependency is already there, it also installs the
# package with apt, removes it again and checks that nothing is left behind
# and that machine-wide files the package did not create are kept.
#
#   package_test.sh BUILD_DIR
set -euo pipefail

build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup_steps=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # description, command...
    local what="$1"; shift
    if "$@" > "$work/check.log" 2>&1; then
        echo "ok    $what"
    else
        echo "FAIL  $what"
        sed 's/^/      /' "$work/check.log" | head -30
        failures=$((failures + 1))
    fi
}

echo "== building the package"
"${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"; exit 1; }
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
deb="$work/out/lexaro_${version}_amd64.deb"
check "package is named lexaro_${version}_amd64.deb" test -f "$deb"
[[ -f "$deb" ]] || { ls "$work/out"; exit 1; }

dpkg-deb -f "$deb" Depends > "$work/depends"
check "dependencies declared (Qt from the programs, pyftpdlib by hand)" \
    grep -qE 'libqt6core6.*python3-pyftpdlib|python3-pyftpdlib.*libqt6core6' "$work/depends"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents"
check "every file under /usr" bash -c "! grep -v '^/usr/' '$work/contents'"
check "nothing named test on PATH" bash -c "! grep -qx '/usr/bin/test' '$work/contents'"
check "maintainer scripts are clean shell" bash -c \
    "dpkg-deb -e '$deb' '$work/control' && for s in '$work'/control/p*; do sh -n \"\$s\"; done"

root="$work/root"
dpkg-deb -x "$deb" "$root"
lib="$root/usr/lib/lexaro"
check "lexaro and lexaro-reg on PATH" test -x "$root/usr/bin/lexaro" -a -x "$root/usr/bin/lexaro-reg"
check "service and FTP host in the program folder" test -x "$lib/lexaro-service" -a -x "$lib/ftpserver.py"
check "user units installed" test -f "$root/usr/lib/systemd/user/lexaro-service.service" \
    -a -f "$root/usr/lib/systemd/user/lexaro-ftp.service"
if grep -qx '/usr/lib/lexaro/quorvia' "$work/contents"; then
    check "help pages beside the desktop translator" test -d "$lib/Help"
    check "quorvia on PATH points into the program folder" \
        test "$(readlink -f "$root/usr/bin/quorvia")" = "$(readlink -f "$lib/quorvia")"
fi
if grep -q '^/usr/lib/lexaro/test$' "$work/contents"; then
    check "the toolbar reset stays in the program folder" test -x "$lib/test"
fi

echo "== launchers, icons, metainfo"
shopt -s nullglob
launchers=("$root"/usr/share/applications/*.desktop)
check "at least one launcher" test "${#launchers[@]}" -gt 0
for d in "${launchers[@]}"; do
    check "desktop-file-validate $(basename "$d")" desktop-file-validate "$d"
    icon="$(sed -n 's/^Icon=//p' "$d")"
    check "icon $icon in hicolor" test -s "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg"
    exec_cmd="$(sed -n '0,/^Exec=/s/^Exec=\([^ ]*\).*/\1/p' "$d")"
    [[ "$exec_cmd" == /* ]] || exec_cmd="/usr/bin/$exec_cmd"
    check "$(basename "$d") starts a program the package holds" test -e "$root$exec_cmd"
    work_dir="$(sed -n 's/^Path=//p' "$d")"
    if [[ -n "$work_dir" ]]; then
        check "$(basename "$d") starts in a folder the package holds" test -d "$root$work_dir"
    fi
done
for svg in "$root"/usr/share/icons/hicolor/scalable/apps/*.svg; do
    check "icon $(basename "$svg") is well-formed SVG" python3 -c \
        'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); assert d.documentElement.tagName == "svg"' "$svg"
done
for m in "$root"/usr/share/metainfo/*.xml; do
    check "appstreamcli validate $(basename "$m")" appstreamcli validate --no-net "$m"
done

echo "== man pages and completion"
pages=("$root"/usr/share/man/man1/*.1*)
check "man pages for lexaro and lexaro-reg" test -f "$root/usr/share/man/man1/lexaro.1" \
    -a -f "$root/usr/share/man/man1/lexaro-reg.1"
for p in "${pages[@]}"; do
    check "man -l $(basename "$p") renders without warnings" bash -c \
        "out=\$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '$p' 2>&1 >/dev/null); test -z \"\$out\" &&
         LC_ALL=C.UTF-8 MANWIDTH=80 man -l '$p' | grep -q NAME"
done
completion="$root/usr/share/bash-completion/completions/lexaro"
check "bash completes 'lexaro ra' to rates and --pair en_n to en_nl" bash -c "
    source /usr/share/bash-completion/bash_completion
    source '$completion'
    PATH='$root/usr/bin':\$PATH
    COMP_WORDS=(lexaro ra); COMP_CWORD=1; COMP_LINE='lexaro ra'; COMP_POINT=9
    _lexaro; [[ \"\${COMPREPLY[*]}\" == rates ]] || { echo \"got: \${COMPREPLY[*]}\"; exit 1; }
    COMP_WORDS=(lexaro page --pair en_n); COMP_CWORD=3; COMP_LINE='lexaro page --pair en_n'; COMP_POINT=23
    _lexaro; [[ \"\${COMPREPLY[*]}\" == en_nl ]] || { echo \"got: \${COMPREPLY[*]}\"; exit 1; }"

echo "== lexaro page against the installed service, started as its unit starts it"
state="$work/state"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
unit="$root/usr/lib/systemd/user/lexaro-service.service"
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
www_rel="$(sed -n 's/^StateDirectory=//p' "$unit")"
mkdir -p "$state/$www_rel"
printf '<html><body><p>Hello from the package</p></body></html>\n' > "$state/$www_rel/hello.html"
# The unit's own command line: program folder inside the unpacked root,
# %S the state folder, and a free port for the fixed one.
cmdline="${exec_start//\/usr\/lib\/lexaro/$lib}"
cmdline="${cmdline//%S/$state}"
cmdline="$(sed -E "s/--port [0-9]+/--port $port/" <<< "$cmdline")"
# The tests' own deterministic engine, whatever engines this machine has.
cmdline="$cmdline --engine marking"
# shellcheck disable=SC2086
$cmdline > "$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^listening on' "$work/service.log" && break; sleep 0.1; done
check "installed service listens" grep -q "^listening on 127.0.0.1:$port" "$work/service.log"
cat > "$work/lexaro.conf" <<CONF
[Service]
TranslationServiceUrl=http://127.0.0.1:$port/babelfish/trurl_pagecontent?url=
CONF
check "lexaro page prints the translated text" bash -c "
    out=\$(LEXARO_SETTINGS='$work/lexaro.conf' '$root/usr/bin/lexaro' page http://127.0.0.1:$port/hello.html --pair en_fr)
    echo \"\$out\"; [[ \"\$out\" == '[en_fr] Hello from the package' ]]"
check "lexaro page reports a stopped service with status 3" bash -c "
    kill ${pids[-1]}; wait ${pids[-1]} 2>/dev/null
    LEXARO_SETTINGS='$work/lexaro.conf' '$root/usr/bin/lexaro' page http://127.0.0.1:$port/hello.html --pair en_fr
    test \$? -eq 3"

if [[ $(id -u) -eq 0 ]] && ! dpkg -s lexaro >/dev/null 2>&1 && [[ -z "${LEXARO_PACKAGE_NO_APT:-}" ]]; then
    # Only when apt needs nothing from the network: the test stays offline.
    if apt-get install -s --no-install-recommends "$deb" 2>/dev/null | grep '^Inst ' | grep -qv '^Inst lexaro '; then
        echo "== apt install skipped: the package needs packages that are not installed"
    else
        echo "== apt install and remove"
        autostart=/etc/xdg/autostart/Lexaro.desktop
        hive=/var/lib/lexaro/registry/machine.reg
        made=()
        for f in "$autostart" "$hive"; do
            if [[ ! -e "$f" ]]; then
                d="$(dirname "$f")"
                while [[ ! -d "$d" ]]; do cleanup_steps+=("rmdir '$d'"); d="$(dirname "$d")"; done
                mkdir -p "$(dirname "$f")"
                echo "; made by the package test" > "$f"
                made+=("$f")
                # Runs before the folders' rmdir, which were listed deepest first.
                cleanup_steps=("rm -f '$f'" "${cleanup_steps[@]}")
            fi
        done
        cleanup_steps+=("dpkg -s lexaro >/dev/null 2>&1 && apt-get remove -y -q lexaro >/dev/null 2>&1")
        check "apt install ./lexaro_${version}_amd64.deb" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -q --no-install-recommends "$deb"
        check "installed lexaro runs from PATH" bash -c "lexaro pairs | grep -q '^en_es'"
        check "systemd-analyze verify --user finds nothing to say about the units" bash -c "
            mkdir -m 700 -p '$work/run'
            out=\$(XDG_RUNTIME_DIR='$work/run' systemd-analyze verify --user \
                   /usr/lib/systemd/user/lexaro-service.service /usr/lib/systemd/user/lexaro-ftp.service 2>&1)
            echo \"\$out\"; test -z \"\$out\""
        check "user units enabled for every user" test -L /etc/systemd/user/default.target.wants/lexaro-service.service
        check "apt remove lexaro" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q lexaro
        check "no file of the package left" bash -c "
            while read -r f; do [[ -d \"\$f\" ]] && continue; [[ -e \"\$f\" || -L \"\$f\" ]] && { echo \"left: \$f\"; exit 1; }; done < '$work/contents'
            test ! -e /etc/systemd/user/default.target.wants/lexaro-service.service"
        check "machine-wide hive and autostart entry kept" test -f "$autostart" -a -f "$hive"
    fi
fi

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all package checks passed"
