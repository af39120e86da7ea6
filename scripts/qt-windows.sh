#!/usr/bin/env bash
# Build Qt 6 (qtbase) for 64-bit Windows with Debian's MinGW-w64 cross
# compiler, from Debian's own qt6-base source package (Debian's patches
# applied), into a cache folder outside the checkout.
#
#   scripts/qt-windows.sh                 build if needed; last stdout line = Qt prefix
#   scripts/qt-windows.sh --print-prefix  print the prefix and exit 0 only if complete
#   scripts/qt-windows.sh --fetch-only    stop after the source is unpacked
#
# Environment:
#   TALVENTO_CACHE  cache root (default /var/cache/talvento)
#   TALVENTO_JOBS   parallel build jobs (default: ninja's choice)
#
# Layout under the cache root (H = short hash of the configure options and
# of the patches in scripts/qt-windows/):
#   qt-6.4.2-mingw64-H/            the install prefix; counts only with its stamp
#   qt-6.4.2-mingw64-H.work/src    unpacked, patched source
#   qt-6.4.2-mingw64-H.work/build  build tree: re-running resumes it
#   downloads/                     Debian source package files
#   apt/                           private apt state for the deb-src entries
# The stamp <prefix>/.talvento-qt-complete is written last, after a
# successful install. When it exists the script only prints the prefix.
#
# Everything but the final prefix line goes to stderr.

set -euo pipefail

exec 3>&1 1>&2

die() { echo "qt-windows: error: $*" >&2; exit 1; }
log() { echo "qt-windows: $*" >&2; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
patch_dir="$here/qt-windows"

qt_version=6.4.2
cache=${TALVENTO_CACHE:-/var/cache/talvento}

mode=build
case "${1:-}" in
    "") ;;
    --print-prefix) mode=print ;;
    --fetch-only) mode=fetch ;;
    -h|--help) sed -n '2,23p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (try --help)" ;;
esac

# Configure options. Any change here gives a new cache folder.
qt_options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DQT_BUILD_MANUAL_TESTS=OFF
    # Modules: Core, Gui, Widgets, Test (and Concurrent, which is tiny).
    -DFEATURE_gui=ON
    -DFEATURE_widgets=ON
    -DFEATURE_testlib=ON
    -DFEATURE_accessibility=ON
    -DFEATURE_sql=OFF
    -DFEATURE_network=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_opengl=OFF
    -DINPUT_opengl=no
    -DFEATURE_vulkan=OFF
    # Bundled third-party libraries, nothing from the system.
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_md4c=OFF
    -DFEATURE_freetype=ON
    -DFEATURE_harfbuzz=ON
    -DFEATURE_png=ON
    -DFEATURE_jpeg=OFF
    -DFEATURE_zstd=OFF
    -DFEATURE_icu=OFF
    -DFEATURE_glib=OFF
    -DFEATURE_pkg_config=OFF
    -DFEATURE_openssl=OFF
    # The dfsg tarball lacks src/3rdparty/wintab, which tablet support needs.
    -DFEATURE_tabletevent=OFF
    # Debian's cross-build patch switches androiddeployqt on.
    -DFEATURE_androiddeployqt=OFF
)

patches=()
if [[ -d $patch_dir ]]; then
    shopt -s nullglob
    patches=("$patch_dir"/*.patch)
    shopt -u nullglob
fi

hash=$( {
    printf '%s\n' "qt=$qt_version" "${qt_options[@]}"
    for p in "${patches[@]}"; do printf '== %s\n' "$(basename "$p")"; cat "$p"; done
} | sha256sum | cut -c1-10)

name="qt-$qt_version-mingw64-$hash"
prefix="$cache/$name"
work="$cache/$name.work"
src="$work/src"
build="$work/build"
stamp="$prefix/.talvento-qt-complete"

if [[ -f $stamp ]]; then
    echo "$prefix" >&3
    exit 0
fi
if [[ $mode == print ]]; then
    die "Qt for Windows is not built yet (no $stamp); run scripts/qt-windows.sh"
fi

[[ $(id -u) == 0 ]] || die "must run as root (installs packages, writes $cache)"

# --- packages -------------------------------------------------------------
need=()
for pkg in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
           binutils-mingw-w64-x86-64 cmake ninja-build perl \
           qt6-base-dev qt6-base-dev-tools dpkg-dev xz-utils patch; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        need+=("$pkg")
    fi
done
if ((${#need[@]})); then
    log "installing ${need[*]}"
    apt-get update -qq || die "apt-get update failed"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" \
        || die "apt-get install ${need[*]} failed"
fi

host_ver=$(dpkg-query -W -f='${Version}' qt6-base-dev)
case "$host_ver" in
    "$qt_version"+*) ;;
    *) die "host qt6-base-dev is $host_ver, this script builds $qt_version" ;;
esac

# --- source ---------------------------------------------------------------
mkdir -p "$cache" "$work"
dl="$cache/downloads/qt6-base_$host_ver"
dsc=$(ls "$dl"/qt6-base_*.dsc 2>/dev/null | head -n1 || true)

if [[ ! -f $dl/.complete ]]; then
    # A deb-src entry for the system's own mirror and suites, kept in a
    # private apt state: the system's package sources stay untouched.
    aptdir="$cache/apt"
    mkdir -p "$aptdir/parts" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [[ -n $codename ]] || die "cannot read VERSION_CODENAME from /etc/os-release"
    srcfiles=$(ls /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
                  /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    uris=""
    if [[ -n $srcfiles ]]; then
        # shellcheck disable=SC2086
        uris=$(grep -hv '^[[:space:]]*#' $srcfiles | grep -oE '(https?|file)://[^[:space:]]+' || true)
    fi
    mirror=$(grep -E '/debian/?$' <<<"$uris" | head -n1 || true)
    security=$(grep -E '/debian-security/?$' <<<"$uris" | head -n1 || true)
    mirror=${mirror:-http://deb.debian.org/debian}
    security=${security:-http://deb.debian.org/debian-security}
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat >"$aptdir/sources.list" <<EOF
deb-src [signed-by=$keyring] ${mirror%/} $codename main
deb-src [signed-by=$keyring] ${mirror%/} $codename-updates main
deb-src [signed-by=$keyring] ${security%/} $codename-security main
EOF
    apt_opts=(
        -o "Dir::Etc::SourceList=$aptdir/sources.list"
        -o "Dir::Etc::SourceParts=$aptdir/parts"
        -o "Dir::State::Lists=$aptdir/lists"
        -o "Dir::Cache=$aptdir/cache"
        -o "APT::Sandbox::User=root"
    )
    log "fetching Debian source qt6-base=$host_ver (deb-src: $mirror, $security; suite $codename)"
    apt-get "${apt_opts[@]}" update -qq || die "apt-get update for the deb-src entries failed"
    rm -rf "$dl"
    mkdir -p "$dl"
    (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only "qt6-base=$host_ver") \
        || die "apt-get source qt6-base=$host_ver failed"
    dsc=$(ls "$dl"/qt6-base_*.dsc 2>/dev/null | head -n1 || true)
    [[ -n $dsc ]] || die "no .dsc downloaded into $dl"
    touch "$dl/.complete"
fi

if [[ ! -f $work/.src-ready ]]; then
    log "unpacking $(basename "$dsc") (with Debian's patches) into $src"
    rm -rf "$src"
    dpkg-source --no-check -x "$dsc" "$src" >&2 || die "dpkg-source -x failed"
    for p in "${patches[@]}"; do
        log "applying $(basename "$p")"
        patch -d "$src" -p1 --forward --batch <"$p" || die "patch $(basename "$p") failed"
    done
    touch "$work/.src-ready"
fi

if [[ $mode == fetch ]]; then
    log "source ready in $src"
    exit 0
fi

# --- configure --------------------------------------------------------------
host_cmake=$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6/Qt6Config.cmake$')")")
[[ -d $host_cmake ]] || die "cannot find the host Qt's CMake folder (qt6-base-dev)"

run() { nice -n 10 "$@"; }

if [[ ! -f $work/.configured || ! -f $build/build.ninja ]]; then
    log "configuring into $build (prefix $prefix)"
    t0=$(date +%s)
    mkdir -p "$build"
    run cmake -G Ninja -S "$src" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
        "${qt_options[@]}" >&2 \
        || die "configure failed; see the output above and $build/CMakeFiles/CMakeError.log"
    touch "$work/.configured"
    log "configured in $(( $(date +%s) - t0 )) s"
fi

# --- build and install --------------------------------------------------------
jobs=()
[[ -n ${TALVENTO_JOBS:-} ]] && jobs=(--parallel "$TALVENTO_JOBS")
log "building (resumable: re-run this script to continue)"
t0=$(date +%s)
run cmake --build "$build" "${jobs[@]}" >&2 || die "build failed; re-run to resume after fixing"
log "built in $(( $(date +%s) - t0 )) s"

log "installing into $prefix"
run cmake --install "$build" >&2 || die "install failed"
for f in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
         plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
         plugins/styles/qwindowsvistastyle.dll lib/cmake/Qt6/Qt6Config.cmake; do
    [[ -f $prefix/$f ]] || die "install incomplete: $prefix/$f missing"
done

{
    echo "qt=$qt_version debian=$host_ver hash=$hash"
    date -u +%Y-%m-%dT%H:%M:%SZ
} >"$stamp.tmp"
mv "$stamp.tmp" "$stamp"
log "done: $prefix"
echo "$prefix" >&3
