#!/usr/bin/env bash
# Runs one viewer check with a Python that has PIL, when the viewer is installed;
# exit status 77 (skipped) where something it needs is missing.
# Usage: run.sh ansilove|tmux KELVORN SOURCE_DIR
set -euo pipefail
check=$1 kelvorn=$2 source_dir=$3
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
exec "$python" "$source_dir/tests/viewers/${check}_check.py" "$kelvorn" "$source_dir"
