#!/usr/bin/env bash
# Each script answers --help with its usage and refuses an option it does
# not know with 2, and does nothing else: both are run from a copy of the
# scripts folder alone, where anything past the answer (a build, a package
# check, a cd into the tree) would fail.
#
# Usage: scripts/tests/script_help_test.sh ROOT
set -uo pipefail
root=${1:?usage: script_help_test.sh ROOT}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree"
cp -r "$root/scripts" "$scratch/tree/scripts"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

scripts=(bench check-format check-includes check-layers check-target compare-wine fuzz mutate run
    test windows-build hooks/pre-commit hooks/commit-msg)
for script in "${scripts[@]}"; do
    path=$scratch/tree/scripts/$script
    [ -x "$path" ] || { fail "$script is not an executable script"; continue; }
    help=$("$path" --help 2>"$scratch/err")
    status=$?
    [ "$status" -eq 0 ] || fail "$script --help exits $status: $(head -c 300 "$scratch/err")"
    grep -qi 'usage' <<<"$help" || fail "$script --help shows no usage line"
    [ -s "$scratch/err" ] && fail "$script --help writes to stderr: $(head -c 300 "$scratch/err")"
    "$path" --no-such-option >/dev/null 2>"$scratch/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$script --no-such-option exits $status, not 2"
    grep -q -- '--no-such-option' "$scratch/err" || fail "$script does not name the unknown option"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "every script answers --help and refuses an unknown option"
