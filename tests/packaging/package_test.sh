#!/usr/bin/env bash
# Checks the Debian package the build made with debhelper (debian/rules, see
# scripts/test): lintian, the file layout, launchers, metainfo, icons, man
# pages, shell completion and `lexaro page` against the service started as its
# user unit starts it, from the unpacked package. As root, and when every
# dependency is already there, it installs the package with apt and tries it as
# a new person would on first run (the installed units' command lines, the
# shipped settings, an empty home), runs every example of the README and the
# man pages, then removes and purges it and checks that nothing is left.
#
#   package_test.sh BUILD_DIR
# The package is BUILD_DIR/deb/lexaro_*_amd64.deb. Without one the test is
# skipped (status 77), unless LEXARO_REQUIRE_PACKAGE=1 makes that a failure.
set -euo pipefail

build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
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
        sed 's/^/      /' "$work/check.log" | head -40
        failures=$((failures + 1))
    fi
}

shopt -s nullglob
debs=("$build"/deb/lexaro_*_amd64.deb)
if ((${#debs[@]} != 1)); then
    echo "no package in $build/deb (scripts/test builds it with dpkg-buildpackage)"
    [[ "${LEXARO_REQUIRE_PACKAGE:-0}" == 1 ]] && exit 1
    exit 77
fi
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"
echo "== $(basename "$deb"): $(du -k "$deb" | cut -f1) KB, installed $(dpkg-deb -f "$deb" Installed-Size) KB"

echo "== lintian"
if command -v lintian >/dev/null; then
    # lintian says nothing when the package is clean; what it says is shown.
    lintian --no-tag-display-limit "$deb" > "$work/lintian.log" 2>&1 || true
    sed 's/^/      /' "$work/lintian.log"
    check "lintian: no error and no warning" bash -c "! grep -E '^(E|W): ' '$work/lintian.log'"
else
    check "lintian is installed" false
fi
dbgsym=("$build"/deb/lexaro-dbgsym_*.deb "$build"/deb/lexaro-dbgsym_*.ddeb)
check "debug symbols in their own package" test "${#dbgsym[@]}" -eq 1
all_stripped() {  # folder
    local f
    while IFS= read -r -d '' f; do
        [[ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" == '177ELF' ]] || continue
        if readelf -S "$f" | grep -q '\.debug_info'; then echo "not stripped: $f"; return 1; fi
    done < <(find "$1" -type f -print0)
}
dpkg-deb -x "$deb" "$work/stripcheck"
check "programs are stripped" all_stripped "$work/stripcheck"
rm -rf "$work/stripcheck"

dpkg-deb -f "$deb" Depends > "$work/depends"
check "dependencies declared (Qt from the programs, pyftpdlib by hand)" \
    grep -qE 'libqt6core6.*python3-pyftpdlib|python3-pyftpdlib.*libqt6core6' "$work/depends"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents"
check "every file under /usr, settings under /etc/lexaro" bash -c \
    "! grep -vE '^/usr/|^/etc/(lexaro/)?\$' '$work/contents'"
check "the shipped settings are a conffile" bash -c \
    "dpkg-deb -e '$deb' '$work/ctl' && grep -qx /etc/lexaro/lexaro.conf '$work/ctl/conffiles'"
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
has_pages() {
    local c ok=0
    for c in "$root"/usr/bin/*; do
        [[ -f "$root/usr/share/man/man1/$(basename "$c").1.gz" ]] || { echo "no man page: $c"; ok=1; }
    done
    return $ok
}
check "a compressed man page for every command on PATH" has_pages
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

# The examples of the README's command-line section and of the man pages'
# EXAMPLES sections, one command line each.
examples() {
    sed -n '/^## Command line/,/^## /p' "$source_dir/README.md" |
        sed -n '/^```sh$/,/^```$/p' | grep -v '^```'
    local page
    for page in /usr/share/man/man1/lexaro*.1.gz /usr/share/man/man1/quorvia.1.gz \
                /usr/share/man/man1/pellisk.1.gz; do
        [[ -f "$page" ]] || continue
        zcat "$page" | sed -n '/^\.SH EXAMPLES/,/^\.SH /p' | sed -n '/^\.nf$/,/^\.fi$/p' |
            grep -v '^\.' | sed 's/\\-/-/g; s/\\e/\\/g'
    done
}

# Waits for a program's "listening on" line in its log.
wait_listening() {  # log
    local i
    for i in $(seq 1 300); do
        grep -q '^listening on' "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    cat "$1"
    return 1
}

# Starts a user unit's command line as systemd would for the person whose
# home is $person: %S is their state folder, "$$" a dollar sign.
start_unit() {  # unit file, log
    local line
    line="$(sed -n 's/^ExecStart=//p' "$1")"
    line="${line//%S/$person/.local/state}"
    line="${line//\$\$/\$}"
    local dirs
    dirs="$(sed -n 's/^StateDirectory=//p' "$1")"
    (umask 077; mkdir -p "$person/.local/state/$dirs")
    (cd / && HOME="$person" eval "exec $line" > "$2" 2>&1) &
    pids+=($!)
    wait_listening "$2"
}

if [[ $(id -u) -eq 0 ]] && ! dpkg -s lexaro >/dev/null 2>&1 && [[ -z "${LEXARO_PACKAGE_NO_APT:-}" ]]; then
    # Only when apt needs nothing from the network: the test stays offline.
    if apt-get install -s --no-install-recommends "$deb" 2>/dev/null | grep '^Inst ' | grep -qv '^Inst lexaro '; then
        echo "== apt install skipped: the package needs packages that are not installed"
    else
        echo "== apt install, first run, remove and purge"
        # What the machine holds of earlier work is put back afterwards.
        for keep in /var/lib/lexaro /etc/xdg/autostart/Lexaro.desktop; do
            if [[ -e "$keep" ]]; then
                mkdir -p "$work/kept$(dirname "$keep")"
                cp -a "$keep" "$work/kept$keep"
                cleanup_steps+=("rm -rf '$keep'; cp -a '$work/kept$keep' '$keep'")
            else
                cleanup_steps+=("rm -rf '$keep'")
            fi
        done
        cleanup_steps=("dpkg -s lexaro >/dev/null 2>&1 && apt-get purge -y -q lexaro >/dev/null 2>&1"
                       "${cleanup_steps[@]}")
        check "apt install ./$(basename "$deb")" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -q --no-install-recommends "$deb"
        check "systemd-analyze verify --user finds nothing to say about the units" bash -c "
            mkdir -m 700 -p '$work/run'
            out=\$(XDG_RUNTIME_DIR='$work/run' systemd-analyze verify --user \
                   /usr/lib/systemd/user/lexaro-service.service /usr/lib/systemd/user/lexaro-ftp.service 2>&1)
            echo \"\$out\"; test -z \"\$out\""
        check "user units enabled for every user" \
            test -L /etc/systemd/user/default.target.wants/lexaro-service.service \
            -a -L /etc/systemd/user/default.target.wants/lexaro-ftp.service

        # A new person: an empty home, no settings of their own, the units
        # started as their session would start them.
        person="$work/person"
        mkdir -m 700 "$person"
        listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
        if ! listening 8470 && ! listening 2121; then
            check "the installed FTP host starts from its unit's command line" \
                start_unit /usr/lib/systemd/user/lexaro-ftp.service "$work/ftp.log"
            check "the installed service starts from its unit's command line" \
                start_unit /usr/lib/systemd/user/lexaro-service.service "$work/svc.log"
            check "echo 'good morning' | lexaro text --pair en_es prints Spanish" bash -c "
                out=\$(echo 'good morning' | env -i PATH=/usr/bin:/bin HOME='$person' lexaro text --pair en_es)
                echo \"\$out\"; grep -qi 'buen' <<< \"\$out\""
            check "lexaro publish uploads with the shipped settings and prints Spanish" bash -c "
                cd /usr/lib/lexaro
                out=\$(printf 'good morning\\nthe house is big\\n' |
                       env -i PATH=/usr/bin:/bin HOME='$person' lexaro publish --pair en_es)
                echo \"\$out\"; grep -qi 'buen' <<< \"\$out\" && grep -qi 'casa' <<< \"\$out\""
            check "no page left in the program folder" bash -c \
                "! ls /usr/lib/lexaro | grep translate_"
            check "the welcome and product pages are served" bash -c "
                for p in / /welcome.html /lexaro /lexaro/en; do
                    curl -fsS --noproxy '*' -o /dev/null http://127.0.0.1:8470\$p || { echo \$p; exit 1; }
                done"
            # The examples need the reference rates, which come from the
            # European Central Bank's site: a copy served by the local service
            # stands in for it here (no network in tests).
            mkdir -p "$person/.local/state/lexaro/ftp/httpdocs/stats/eurofxref" "$person/.config/lexaro"
            cp "$source_dir/scripts/local/eurofxref-daily.xml" \
                "$person/.local/state/lexaro/ftp/httpdocs/stats/eurofxref/"
            printf '[Rates]\nHost=http://127.0.0.1:8470\n' > "$person/.config/lexaro/lexaro.conf"
            examples > "$work/examples"
            check "there are examples to run" test -s "$work/examples"
            while IFS= read -r example; do
                [[ -z "$example" ]] && continue
                check "example: $example" bash -c "cd '$person' && env -i PATH=/usr/bin:/bin HOME='$person' LANG=C.UTF-8 bash -c \"\$0\"" "$example"
            done < "$work/examples"
            for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
        else
            check "ports 8470 and 2121 are free for the installed units" false
        fi

        # An autostart entry as the tray translator writes it, left behind.
        mkdir -p "$person/.config/autostart"
        printf '[Desktop Entry]\nType=Application\nName=Lexaro\nTryExec=/usr/lib/lexaro/pellisk\nExec="/usr/lib/lexaro/pellisk" /hide\nTerminal=false\n' \
            > "$person/.config/autostart/Lexaro.desktop"
        generated() {
            rm -rf "$work/gen"; mkdir -p "$work/gen"
            XDG_CONFIG_HOME="$person/.config" XDG_CONFIG_DIRS=/nonexistent \
                /usr/lib/systemd/user-generators/systemd-xdg-autostart-generator "$work/gen" "$work/gen" "$work/gen"
            ls "$work/gen" | grep -c '\.service$' || true
        }
        if [[ -x /usr/lib/systemd/user-generators/systemd-xdg-autostart-generator ]]; then
            check "the autostart entry starts the tray while the package is installed" \
                test "$(generated)" -ge 1
        fi

        check "apt remove lexaro" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q lexaro
        check "the settings stay after remove (a conffile)" test -f /etc/lexaro/lexaro.conf
        check "apt purge lexaro" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q lexaro
        check "no file of the package left" bash -c "
            while read -r f; do [[ -d \"\$f\" ]] && continue; [[ -e \"\$f\" || -L \"\$f\" ]] && { echo \"left: \$f\"; exit 1; }; done < '$work/contents'
            for f in /etc/lexaro /var/lib/lexaro /etc/systemd/user/default.target.wants/lexaro-service.service \
                     /etc/systemd/user/default.target.wants/lexaro-ftp.service; do
                [[ -e \"\$f\" || -L \"\$f\" ]] && { echo \"left: \$f\"; exit 1; }
            done; true"
        if [[ -x /usr/lib/systemd/user-generators/systemd-xdg-autostart-generator ]]; then
            check "an autostart entry left behind starts nothing" test "$(generated)" -eq 0
        fi
    fi
fi

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all package checks passed"
