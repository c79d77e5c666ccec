#!/usr/bin/env bash
# scripts/hooks/commit-msg on message files of each kind, then through a real
# `git commit` in a scratch repository: a subject over 72 characters is
# refused with its length, one of 72 or fewer is taken, and neither comments,
# blank lines nor trailing spaces, which git strips afterwards, count.
#
# Usage: commit_msg_test.sh SOURCE_DIR
set -uo pipefail
hook=$(cd "$1" && pwd)/scripts/hooks/commit-msg
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

repeat() { printf "%${2}s" '' | sed "s/ /$1/g"; }
x72=$(repeat x 72)
x73=$(repeat x 73)

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect NAME STATUS MESSAGE [PATTERN]: the hook on a file holding MESSAGE
# exits with STATUS, and when PATTERN is given its stderr matches it.
expect() {
    local name=$1 want=$2 message=$3 pattern=${4:-} got
    printf '%s' "$message" >"$scratch/message"
    "$hook" "$scratch/message" 2>"$scratch/said"
    got=$?
    [ "$got" -eq "$want" ] || fail "$name: exit $got, wanted $want; it said: $(cat "$scratch/said")"
    if [ -n "$pattern" ] && ! grep -q -- "$pattern" "$scratch/said"; then
        fail "$name: stderr lacks '$pattern': $(cat "$scratch/said")"
    fi
}

expect "72 characters" 0 "$x72"$'\n\nThe body may be as long as it likes, '"$x73"$'\n'
expect "73 characters" 1 "$x73"$'\n' "the subject is 73 characters; at most 72"
expect "no newline at the end" 1 "$x73" "the subject is 73 characters"
expect "72 characters of two bytes each" 0 "$(repeat × 72)"$'\n'
expect "73 characters of two bytes each" 1 "$(repeat é 73)"$'\n' "is 73 characters"
expect "long comments before a short subject" 0 "# $x73"$'\n#\nshort subject\n# '"$x73"$'\n'
expect "blank lines before a long subject" 1 $'\n  \n'"$x73"$'\n' "is 73 characters"
expect "trailing spaces git drops" 0 "$x72"$'   \t\n'
expect "a carriage return at the end" 0 "$x72"$'\r\n'
expect "an empty message is git's to refuse" 0 $'# Please enter the commit message\n'
expect "a merge as git writes it" 0 $'Merge branch \'h-docs\' into main\n\n# Conflicts:\n'
expect "a fixup of a 72-character subject" 0 "fixup! $x72"$'\n'
expect "a fixup of a fixup" 0 "fixup! fixup! $x72"$'\n'
expect "a squash of a 73-character subject" 1 "squash! $x73"$'\n' "is 73 characters"
GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=core.commentChar GIT_CONFIG_VALUE_0=';' \
    expect "another comment character" 0 "; $x73"$'\nshort\n'

"$hook" --help >"$scratch/help" 2>&1 || fail "--help: exit $?"
grep -q "usage: commit-msg MESSAGE-FILE" "$scratch/help" || fail "--help: $(cat "$scratch/help")"
"$hook" 2>/dev/null
[ $? -eq 2 ] || fail "no message file: not exit 2"
"$hook" "$scratch/none" 2>/dev/null
[ $? -eq 2 ] || fail "a missing message file: not exit 2"

# Through git itself: the hook is the only one of the scratch repository's.
repo=$scratch/repo
mkdir -p "$scratch/hooks"
ln -s "$hook" "$scratch/hooks/commit-msg"
git init -q "$repo"
git -C "$repo" config core.hooksPath "$scratch/hooks"
git -C "$repo" config user.name tester
git -C "$repo" config user.email tester@example.invalid
echo one >"$repo/file" && git -C "$repo" add file
if git -C "$repo" commit -q -m "$x73" 2>"$scratch/said"; then
    fail "git commit with a 73-character subject was made"
fi
grep -q "is 73 characters" "$scratch/said" || fail "git commit refused without the reason: $(cat "$scratch/said")"
[ -z "$(git -C "$repo" rev-list --all)" ] || fail "a commit was made after the refusal"
git -C "$repo" commit -q -m "$x72" -m "$x73" || fail "git commit with a 72-character subject was refused"
[ "$(git -C "$repo" log -1 --format=%s)" = "$x72" ] || fail "the 72-character commit is not there"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
