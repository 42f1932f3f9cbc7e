#!/usr/bin/env bash
# Builds the Windows code for Windows: every user-mode source without Qt is compiled against the
# cross compilers' own Windows headers for x86 and x64, and qInstallDll.dll is linked for both from
# the same sources, its export table checked against the exports the library's header declares; the
# x64 DLL then runs a smoke program under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

architectures=(i686 x86_64)
packages=()
for arch in "${architectures[@]}"; do
    command -v "$arch-w64-mingw32-g++-posix" >/dev/null || packages+=("g++-mingw-w64-${arch/_/-}-posix")
done
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || packages+=(wine64)
if ((${#packages[@]})); then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo=sudo
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
fi

folders=(settings installlib installtool generator platform/vcl/src)
includes=(-Isettings -Iinstalllib -Iinstalltool -Igenerator -Iplatform/vcl/include -Iplatform/vcl/src)
flags=(-std=c++20 -Wall -Wextra -Werror -Wno-restrict -D_WIN32_WINNT=0x0601)

# True when the file, or a header of ours it includes, uses Qt, the simulation's own headers or libzip
# (which the cross compilers lack).
declare -A hostOnly
host_only() {
    local file=$1
    [[ -n ${hostOnly[$file]+x} ]] && return "${hostOnly[$file]}"
    hostOnly[$file]=1
    local result=1
    if grep -qE '#include [<"](Q|winsim/|zip\.h)|Q_OBJECT' "$file"; then
        result=0
    else
        local header
        for header in $(sed -nE 's/^#include "([^"]+)".*/\1/p' "$file"); do
            local folder path
            for folder in "$(dirname "$file")" "${folders[@]}" platform/vcl/include; do
                path=$folder/$header
                if [[ -f $path ]]; then
                    host_only "$path" && result=0
                    break
                fi
            done
            ((result == 0)) && break
        done
    fi
    hostOnly[$file]=$result
    return $result
}

sources=()
for folder in "${folders[@]}"; do
    for source in "$folder"/*.cpp; do
        host_only "$source" || sources+=("$source")
    done
done

jobs=$(($(nproc) < 6 ? $(nproc) : 6))
errors=0
for arch in "${architectures[@]}"; do
    export compiler=$arch-w64-mingw32-g++-posix
    failed=$(printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -c \
        '"$compiler" "$@" -fsyntax-only {} >&2 || echo {}' sh "${flags[@]}" "${includes[@]}")
    for source in $failed; do
        echo "FAILED ($arch): $source"
        errors=$((errors + 1))
    done
done
echo "compiled ${#sources[@]} sources for ${#architectures[@]} architectures: $errors failed"

# The DLL: its own sources over the pieces of the class library, the OS helpers and the file finder
# it uses, taken from archives so that only what it needs is linked in.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected=$(grep '^QINSTALLDLL_API' installlib/qInstallDll.h |
    grep -oE '\b(QInstallDll_\w+|CoInstallerEntry_\w+|DllMain)\(' | tr -d '(' | sort)
dllSources=()
for source in "${sources[@]}"; do
    case $source in
    installlib/* | platform/vcl/src/* | settings/Ostools.cpp | settings/CriticalProcesses.cpp | installtool/Dir.cpp)
        dllSources+=("$source") ;;
    esac
done
for arch in "${architectures[@]}"; do
    mkdir -p "$work/$arch"
    export compiler=$arch-w64-mingw32-g++-posix objectFolder=$work/$arch
    failed=$(printf '%s\n' "${dllSources[@]}" | xargs -P "$jobs" -I{} sh -c \
        'object=$objectFolder/$(echo {} | tr / _).o; "$compiler" "$@" -c {} -o "$object" || echo {}' \
        sh "${flags[@]}" "${includes[@]}")
    for source in $failed; do
        echo "FAILED ($arch): $source"
        errors=$((errors + 1))
    done
    dllObjects=("$work/$arch"/installlib_*.o)
    archived=()
    for object in "$work/$arch"/*.o; do
        case $object in */installlib_*) ;; *) archived+=("$object") ;; esac
    done
    "$arch-w64-mingw32-ar" rcs "$work/$arch/libparts.a" "${archived[@]}"
    dll=$work/$arch/qInstallDll.dll
    if ! "$compiler" -shared -static -Wl,--enable-stdcall-fixup -o "$dll" "${dllObjects[@]}" installlib/qInstallDll.def \
        -L"$work/$arch" -lparts -lsetupapi -lpsapi -ladvapi32 -luser32 -lshell32 -lole32; then
        echo "FAILED ($arch): linking qInstallDll.dll"
        errors=$((errors + 1))
        continue
    fi
    exported=$("$arch-w64-mingw32-objdump" -p "$dll" |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -nE 's/^\s*\[\s*[0-9]+\]\s+(\S+)$/\1/p' | sort)
    if [[ $exported != "$expected" ]]; then
        echo "FAILED ($arch): the export table differs from the header's exports:"
        diff <(echo "$expected") <(echo "$exported") || true
        errors=$((errors + 1))
    else
        echo "qInstallDll.dll ($arch): $(echo "$exported" | wc -l) exports, as listed"
    fi
    mkdir -p build/windows/"$arch"
    cp "$dll" build/windows/"$arch"/
done

# The x64 DLL on a second implementation of the Windows API: every export is found by name, and the
# binding and the calls that change nothing succeed.
smoke=$work/x86_64/smoke.exe
if x86_64-w64-mingw32-g++-posix "${flags[@]}" -Isettings -static -o "$smoke" scripts/windows-smoke.cpp; then
    # shellcheck disable=SC2086
    if ! (cd "$work/x86_64" && WINEPREFIX=$work/wine WINEDEBUG=-all timeout 300 "$wine" smoke.exe qInstallDll.dll \
        $expected 2>/dev/null); then
        echo "FAILED: the smoke run under Wine"
        errors=$((errors + 1))
    fi
    WINEPREFIX=$work/wine /usr/lib/wine/wineserver64 -w || true  # before the prefix goes
else
    echo "FAILED: building the smoke program"
    errors=$((errors + 1))
fi
if ((errors)); then
    echo "windows check: $errors errors"
    exit 1
fi
echo "windows check: passed"
