#!/usr/bin/env bash
# A picture that declares 65535 x 65535 pixels converts in a small address
# space: only the 80 drawn columns of its rows are ever held.
# Usage: memory_limit.sh KELVORN_BINARY SOURCE_DIR
# Skipped (77) where the address space cannot be limited this far: the
# sanitizers, wine and qemu reserve more than 256 MiB for themselves.
set -euo pipefail
kelvorn=$1
source_dir=$2
if [ -n "${KELVORN_RUN:-}" ] || [ "${KELVORN_SANITIZED:-0}" = 1 ]; then
    echo "address-space limit not applicable under ${KELVORN_RUN:-the sanitizers}: skipped"
    exit 77
fi
fixture=$source_dir/tests/fixtures/huge-bodyless.iff
status=0
output=$( (ulimit -v $((256 * 1024)) && "$kelvorn" "$fixture" | wc -c) ) || status=$?
# raw-bw=8192, the header line and 32768 lines of 80 cells with two sequences.
expected=$(( 11 + ${#fixture} + 43 + 80 * 32768 + 20 + 12 ))
if [ "$status" -ne 0 ] || [ "$output" -ne "$expected" ]; then
    echo "FAILED: status $status, $output bytes of output, expected $expected"
    exit 1
fi
echo "converted within 256 MiB of address space: $output bytes"
