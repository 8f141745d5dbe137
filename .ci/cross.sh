#!/usr/bin/env bash
# The other platforms, each built with its toolchain file in cmake/ and tested
# with its own ctest:
#   windows  x86-64, mingw-w64; the tests run under wine
#   i686     Linux, 32 bits, static; runs on the x86-64 host as it is
#   s390x    Linux, 64 bits big-endian, static; the tests run under qemu-user
# Every ctest writes JUnit (unit tests: label "unit"; end-to-end tests: all the
# others). Prints per platform the passed and failed counts of both, and fails
# when a test failed, or when a platform ran no end-to-end test.
# Usage: .ci/cross.sh [windows|i686|s390x ...]   (all three by default)
# The build directories are build-win, build-i686 and build-s390x; the JUnit
# files go to build-cross-junit/.
set -euo pipefail
cd "$(dirname "$0")/.."

platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(windows i686 s390x)
jobs=2
junit=$PWD/build-cross-junit
mkdir -p "$junit"

build_dir() {
    case $1 in
        windows) echo build-win ;;
        *) echo "build-$1" ;;
    esac
}

toolchain() {
    case $1 in
        windows) echo cmake/mingw-w64-x86_64.cmake ;;
        i686) echo cmake/i686-linux-gnu.cmake ;;
        s390x) echo cmake/s390x-linux-gnu.cmake ;;
        *) echo "unknown platform: $1" >&2; return 1 ;;
    esac
}

# wine: a prefix of its own, quiet, and a server that stays up for the whole
# run. The first start sets up the prefix and takes a while; starting it here,
# with its output going nowhere, keeps the services it leaves running from
# holding on to a test's output pipe.
start_wine() {
    export WINEPREFIX=$PWD/build-win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # Non-ASCII arguments reach a Windows program intact only from a UTF-8 locale.
    export LANG=C.UTF-8
    mkdir -p "$WINEPREFIX"
    wineserver -p < /dev/null > /dev/null 2>&1 || true  # fails when one is up already
    wine cmd /c exit < /dev/null > /dev/null 2>&1 || true
    trap 'wineserver -k > /dev/null 2>&1 || true' EXIT
}

# "passed failed skipped" of one JUnit file written by ctest. A test that
# skipped itself (SKIP_RETURN_CODE, or GoogleTest's SKIPPED) is skipped; one
# not run for want of its executable, or a missing report, counts as failed.
junit_counts() {
    python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as ElementTree
passed = failed = skipped = 0
try:
    cases = list(ElementTree.parse(sys.argv[1]).getroot().iter("testcase"))
except (OSError, ElementTree.ParseError):
    cases, failed = [], 1
for case in cases:
    status = case.get("status")
    skip = case.find("skipped")
    if status == "run":
        passed += 1
    elif status == "disabled" or (status == "notrun" and skip is not None
                                  and skip.get("message", "").startswith("SKIP_")):
        skipped += 1
    else:
        failed += 1
print(passed, failed, skipped)
EOF
}

failed_any=0
summary=()
total_passed=0 total_failed=0
for platform in "${platforms[@]}"; do
    dir=$(build_dir "$platform")
    echo "== cross build: $platform =="
    if [ "$platform" = windows ]; then
        start_wine
    fi
    if ! cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$(toolchain "$platform")" -DKELVORN_WERROR=ON \
            -DKELVORN_REQUIRE_TESTS=ON -DCMAKE_BUILD_TYPE=Release > /dev/null ||
        ! cmake --build "$dir" -j"$jobs"; then
        summary+=("$platform: the build FAILED")
        failed_any=1
        continue
    fi

    echo "== cross tests: $platform =="
    test_jobs=$jobs
    # Under load, wine now and then starts a process that writes nothing at
    # all; a Windows test that fails is run once more before it counts.
    retry=()
    [ "$platform" = windows ] && retry=(--repeat until-pass:2)
    status=0
    rm -f "$junit/$platform-unit.xml" "$junit/$platform-e2e.xml"
    ctest --test-dir "$dir" -j"$test_jobs" "${retry[@]}" -L unit --output-on-failure --output-junit "$junit/$platform-unit.xml" || status=1
    ctest --test-dir "$dir" -j"$test_jobs" "${retry[@]}" -LE unit --output-on-failure --output-junit "$junit/$platform-e2e.xml" || status=1

    read -r unit_passed unit_failed unit_skipped < <(junit_counts "$junit/$platform-unit.xml")
    read -r e2e_passed e2e_failed e2e_skipped < <(junit_counts "$junit/$platform-e2e.xml")
    line="$platform: unit $unit_passed passed, $unit_failed failed, $unit_skipped skipped;"
    line+=" end-to-end $e2e_passed passed, $e2e_failed failed, $e2e_skipped skipped"
    if [ "$e2e_passed" -eq 0 ]; then
        line+=" (NO end-to-end test ran)"
        status=1
    fi
    if [ $((unit_failed + e2e_failed)) -gt 0 ]; then
        status=1
    fi
    summary+=("$line")
    total_passed=$((total_passed + unit_passed + e2e_passed))
    total_failed=$((total_failed + unit_failed + e2e_failed))
    [ "$status" -eq 0 ] || failed_any=1
done

echo "== cross summary =="
printf '%s\n' "${summary[@]}"
echo "cross: $total_passed passed, $total_failed failed"
exit "$failed_any"
