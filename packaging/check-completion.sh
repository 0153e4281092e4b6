#!/usr/bin/env bash
# check-completion.sh COMPLETION: the bash completion the build made, tried
# as a viewer's Tab would: option names, nothing after a number or a list,
# files after a FILE option, folders (with their "/", from -o filenames)
# after a DIR option.
set -uo pipefail
source "$1" || exit 1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir folder && touch notes.conf
failed=0

# expect "WORDS..." "wanted, sorted, one line": COMPREPLY after the last word.
expect() {
    local words=($1)
    [[ "$1" == *" " ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    _afterglow
    local got
    got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')"
    if [ "$got" != "$2" ]; then
        echo "after \"$1\": got \"$got\", wanted \"$2\"" >&2
        failed=1
    fi
}

expect "afterglow --sca" "--scale"
expect "afterglow --scale " ""
expect "afterglow --max-frames " ""
expect "afterglow --rate " ""
expect "afterglow --capture-frames " ""
expect "afterglow --config " "folder notes.conf"
expect "afterglow --data " "folder"
expect "afterglow --speed " "display max"
complete -p afterglow | grep -q -- "-o filenames" || {
    echo "the completion is not registered with -o filenames" >&2
    failed=1
}
exit $failed
