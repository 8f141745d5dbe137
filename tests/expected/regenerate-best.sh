#!/usr/bin/env bash
# Writes the expected art of the bundled examples under --best and --ice
# (tests/expected/best-cases.txt: the name, the example, its arguments).
# Look at every changed file as a picture (ansilove, or iconv -f CP437 -t
# UTF-8 < FILE) before committing it.
# Usage: tests/expected/regenerate-best.sh build/kelvorn   (from the project root)
set -euo pipefail
kelvorn=$(realpath "$1")
cd "$(dirname "$0")/../.."
failed=0
while read -r name example arguments; do
    art="tests/expected/$name.ans"
    # shellcheck disable=SC2086  # the arguments are words
    if "$kelvorn" "examples/$example" $arguments > "$art.new" < /dev/null; then
        mv "$art.new" "$art"
    else
        echo "regenerate-best.sh: kelvorn examples/$example $arguments failed with status $?; $art left as it was" >&2
        rm -f "$art.new"
        failed=1
    fi
done < tests/expected/best-cases.txt
exit "$failed"
