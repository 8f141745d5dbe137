#!/usr/bin/env bash
# Writes the expected art of the bundled examples with the given binary.
# Look at every changed file (iconv -f CP437 -t UTF-8 < FILE) before committing it.
# A run that fails leaves its file as it was and makes the script fail.
# Usage: tests/expected/regenerate.sh build/kelvorn   (from the project root)
set -euo pipefail
kelvorn=$(realpath "$1")
cd "$(dirname "$0")/../.."
failed=0
while read -r example switches name; do
    [ "$switches" = - ] && switches=
    art="tests/expected/$name.ans"
    # Standard input stays away from the case list the loop reads.
    if "$kelvorn" "examples/$example" $switches > "$art.new" < /dev/null; then
        mv "$art.new" "$art"
    else
        echo "regenerate.sh: kelvorn examples/$example${switches:+ $switches} failed with status $?; $art left as it was" >&2
        rm -f "$art.new"
        failed=1
    fi
done < tests/expected/cases.txt
exit "$failed"
