#!/usr/bin/env bash
# The bash completion of plv against the built tool: command words at every depth (three-word
# commands included), each group offered once, and each command's own options as its usage line
# names them.
# bash-completion is not written for errexit or nounset.
src=$1
plv=$2
completion=/usr/share/bash-completion/bash_completion
[ -f "$completion" ] || { echo "bash-completion is not installed: skipped"; exit 77; }
# shellcheck disable=SC1090
source "$completion"
# shellcheck disable=SC1091
source "$src/packaging/plv.bash-completion"
PATH=$(dirname "$plv"):$PATH
failed=0

# complete "LINE" EXPECTED...: what the completion offers at the end of LINE.
complete_line() {
    local line=$1
    shift
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _plv
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$line' offered: $got; expected: $want" >&2
        failed=1
    fi
}

complete_line "plv refuge site " add-group create import list remove
complete_line "plv refuge " defaults show site
complete_line "plv --prog /tmp card li" list
complete_line "plv card lantern --" --help --size --to --usb-drivers
complete_line "plv wav-header --" --bits --channels --encoding --length --help --rate
complete_line "plv frame tester --cl" --clock
complete_line "plv --v" --version

# The first word: every group and single-word command once.
complete_line "plv s" serial settings site
complete_line "plv " $("$plv" --help | awk '/^commands:/ {on = 1; next} on {print $1}' | sort -u)

# Every command's options, straight from its usage line, and nothing else.
while read -r command; do
    options=$("$plv" $command --help | sed -n 's/^usage: plv //p' | grep -o -- '--[a-z0-9-]*' | sort -u)
    # shellcheck disable=SC2086
    complete_line "plv $command --" --help $options
done < <("$plv" --help | awk '/^commands:/ {on = 1; next} on {sub(/^  /, ""); sub(/  .*$/, ""); print}')
exit $failed
