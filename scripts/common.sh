# Shared by scripts/test and scripts/run: package installation and the build.
# shellcheck shell=bash

LEXARO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LEXARO_BUILD="${LEXARO_BUILD:-$LEXARO_ROOT/build}"
# Paths below the checkout reach ccache relative to it, so a second clone
# (CI's, a worktree) reuses what the first one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$LEXARO_ROOT}"
# Debug info names the compiling folder; leaving it out of the hash lets a
# second clone hit (its objects then name the first clone's folder).
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

lexaro_missing_packages() {
    local missing=() pkg
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < "$LEXARO_ROOT/scripts/packages.txt"
    echo "${missing[@]:-}"
}

lexaro_install_packages() {
    local missing
    missing="$(lexaro_missing_packages)"
    [[ -z "${missing// /}" ]] && return 0
    echo "==> installing Debian packages: $missing"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    $sudo apt-get install -y -q --no-install-recommends $missing
}

lexaro_configure() {
    local dir="$1"; shift
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$LEXARO_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${LEXARO_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" "$@"
}

# Lists tracked C++ files that clang-format would change; fails when there is one.
lexaro_check_format() {
    local bad=() f
    while IFS= read -r f; do
        clang-format --dry-run --Werror "$LEXARO_ROOT/$f" >/dev/null 2>&1 || bad+=("$f")
    done < <(git -C "$LEXARO_ROOT" ls-files '*.cpp' '*.h')
    if ((${#bad[@]})); then
        echo "not formatted (run clang-format -i on them):"
        printf '    %s\n' "${bad[@]}"
        return 1
    fi
    echo "    every C++ file matches .clang-format"
}

# Builds the Debian package with debhelper (debian/rules) in the build folder
# $1, which the tests then run in: the programs compile once for both. The
# folder is kept between runs; one configured otherwise (by lexaro_configure)
# is configured afresh. The package files end up in $1/deb.
lexaro_build_package() {
    local dir="$1"
    if [[ -f "$dir/CMakeCache.txt" ]] && ! grep -q '^CMAKE_BUILD_TYPE:STRING=None$' "$dir/CMakeCache.txt"; then
        rm -f "$dir/CMakeCache.txt"
    fi
    local launcher=""
    command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    local version
    version="$(cd "$LEXARO_ROOT" && dpkg-parsechangelog -S Version)"
    (cd "$LEXARO_ROOT" &&
        LEXARO_BUILD="$dir" LEXARO_KEEP_BUILD=1 LEXARO_CMAKE_ARGS="$launcher" \
        DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
        dpkg-buildpackage -b -us -uc) || return 1
    # dpkg-buildpackage leaves its results beside the source folder.
    mkdir -p "$dir/deb"
    rm -f "$dir/deb"/*
    local f
    for f in "$LEXARO_ROOT"/../lexaro_"$version"_* "$LEXARO_ROOT"/../lexaro-dbgsym_"$version"_*; do
        [[ -e "$f" ]] && mv "$f" "$dir/deb/"
    done
    ls "$dir/deb"
}

lexaro_build() {
    local dir="$1"; shift
    cmake --build "$dir" "$@"
}
