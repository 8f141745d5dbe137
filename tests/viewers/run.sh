#!/usr/bin/env bash
# Runs one viewer check with a Python that has PIL, when the viewer is installed;
# exit status 77 (skipped) where something it needs is missing.
# Usage: run.sh ansilove|tmux KELVORN SOURCE_DIR
# The converter runs behind the words of $KELVORN_RUN (an emulator, or nothing):
# the checks are then handed a small script that starts it so.
set -euo pipefail
check=$1 kelvorn=$2 source_dir=$3
KELVORN_RUN=${KELVORN_RUN-}
case $check in
    ansilove) needs=(ansilove) ;;
    tmux) needs=(tmux iconv) ;;
esac
for tool in "${needs[@]}"; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c "import PIL" 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || { echo "no python3 with PIL (python3-pil): skipped"; exit 77; }
if [ -z "$KELVORN_RUN" ]; then
    exec "$python" "$source_dir/tests/viewers/${check}_check.py" "$kelvorn" "$source_dir"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\nexec %s %q "$@"\n' "$KELVORN_RUN" "$kelvorn" > "$work/kelvorn"
chmod +x "$work/kelvorn"
"$python" "$source_dir/tests/viewers/${check}_check.py" "$work/kelvorn" "$source_dir"
