#!/usr/bin/env bash
# Writes the expected art of the bundled examples with the given binary.
# Look at every changed file (iconv -f CP437 -t UTF-8 < FILE) before committing it.
# Usage: tests/expected/regenerate.sh build/kelvorn   (from the project root)
set -euo pipefail
kelvorn=$(realpath "$1")
cd "$(dirname "$0")/../.."
while read -r example switches name; do
    [ "$switches" = - ] && switches=
    "$kelvorn" "examples/$example" $switches > "tests/expected/$name.ans" || true
done < tests/expected/cases.txt
