#!/usr/bin/env bash
# Runs every fuzz target for a bounded time; exits non-zero on any finding.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
# BUILD_DIR is a build made with: CXX=clang++ cmake -S . -B BUILD_DIR -DKELVORN_FUZZ=ON -DKELVORN_TESTS=OFF
set -euo pipefail
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in fuzz_iff fuzz_bmp fuzz_convert fuzz_library; do
    echo "== $target: ${seconds}s =="
    mkdir -p "$work/$target"
    # A crash leaves its input as crash-*, in the working folder, for a regression test.
    # Every input gets 2 s and 512 MiB: a load's time and memory follow the
    # bytes it reads, whatever sizes the input declares. The most memory per
    # byte is an RLE BMP made of moves: 4 bytes reach 255 rows of 80 held
    # bytes, about 340 MiB for the longest input. A small quarantine keeps the
    # sanitizer's own share of that memory down.
    if ! (cd "$work" && ASAN_OPTIONS=quarantine_size_mb=16 "$build/fuzz/$target" -max_total_time="$seconds" \
            -timeout=2 -rss_limit_mb=512 -max_len=65536 -print_final_stats=1 \
            "$work/$target" "$here/seeds" "$here/../examples" "$here/../tests/fixtures" \
            > "$work/$target.log" 2>&1); then
        tail -n 60 "$work/$target.log"
        mkdir -p "$here/findings" && cp "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$here/findings/" 2>/dev/null || true
        status=1
    else
        grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$work/$target.log" || tail -n 3 "$work/$target.log"
    fi
done
exit $status
