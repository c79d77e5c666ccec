#!/usr/bin/env bash
# scripts/check-target on copies of the tree: the tree as it is passes, and
# each planted fault, one a copy, fails it with a line that names the file at
# fault. The faults are ones the Linux build takes without a word.
#
# Usage: check_target_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A copy of what the check reads: the program, our headers, the check and the
# icon generator.
copy_tree() {
    local copy=$scratch/$1
    mkdir -p "$copy/scripts" "$copy/tools" "$copy/platform"
    cp "$source_dir/scripts/check-target" "$source_dir/scripts/script_help.sh" "$copy/scripts/"
    cp -r "$source_dir/tools/check-target" "$source_dir/tools/icon-generator" "$copy/tools/"
    cp -r "$source_dir/platform/include" "$copy/platform/"
    for folder in app codec equaliser settings ui power; do
        cp -r "$source_dir/$folder" "$copy/"
    done
    echo "$copy"
}

# expect NAME STATUS PATTERN...: the check in copy NAME exits with STATUS and
# its output has a line matching each PATTERN.
expect() {
    local name=$1 want=$2 got output
    shift 2
    output=$("$scratch/$name/scripts/check-target" 2>&1)
    got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL $name: exit status $got, expected $want"
        failures=$((failures + 1))
    fi
    for pattern in "$@"; do
        if ! grep -qE -- "$pattern" <<<"$output"; then
            echo "FAIL $name: no line matching: $pattern"
            failures=$((failures + 1))
        fi
    done
    [ "$failures" -eq 0 ] || printf '%s output:\n%s\n' "$name" "$output"
}

copy_tree as-is >/dev/null
expect as-is 0 "^check-target: 7 sources built"

# The codec waits with a POSIX call from a POSIX header. MinGW-w64 has both,
# so it compiles; the device's SDK has neither.
copy=$(copy_tree posix-call)
sed -i '1a #include <unistd.h>' "$copy/codec/codec_bus.cpp"
sed -i 's|^void CloseCodecBus() {$|&\n    usleep(1000);|' "$copy/codec/codec_bus.cpp"
expect posix-call 1 "^codec/codec_bus\.cpp: includes .*/unistd\.h, which is not a platform header"

# Our header gives WaitForSingleObject a timeout of the wrong type; the
# program's call compiles with either, but not to the device's call.
copy=$(copy_tree wrong-signature)
sed -i 's|^DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);|DWORD WINAPI WaitForSingleObject(HANDLE handle, double milliseconds);|' \
    "$copy/platform/include/windows.h"
expect wrong-signature 1 \
    "^app/winmain\.cpp: calls _WaitForSingleObject@8 with the device's headers, _WaitForSingleObject@12 with ours"

# Our header gives a message another number.
copy=$(copy_tree wrong-constant)
sed -i 's|^#define WM_HSCROLL 0x0114$|#define WM_HSCROLL 0x0115|' "$copy/platform/include/windows.h"
expect wrong-constant 1 "^ui/equaliser_dialog\.cpp: WM_HSCROLL: value is quad 276 with the device's headers, quad 277 with ours"

[ "$failures" -eq 0 ] && echo "check-target: every case as expected"
exit $((failures > 0))
