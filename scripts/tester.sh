#!/usr/bin/env bash
# Builds and runs the whole test suite: the tests and benchmarks in Release,
# then the unit tests again under AddressSanitizer and UBSan.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
"$racine/scripts/dependances.sh"
coeurs="$(nproc)"
# Both builds sit at the same depth, so with paths taken relative to the
# project the cache serves the framework's objects to the second one.
export CCACHE_BASEDIR="$racine"

build="$racine/build/tests"
cmake -S "$racine" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOREL_TESTS=ON
cmake --build "$build" -j"$coeurs"
# The editor tests open real windows: give them a display of their own.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j"$coeurs" --timeout 600

asan="$racine/build/sanitizers"
cmake -S "$racine" -B "$asan" -DCMAKE_BUILD_TYPE=Release -DQUOREL_SANITIZE=ON
cmake --build "$asan" --target tests_moteur tests_plugin -j"$coeurs"
# The framework is not instrumented: its containers carry no annotations.
ASAN_OPTIONS=detect_leaks=1:detect_container_overflow=0 UBSAN_OPTIONS=print_stacktrace=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$asan" --output-on-failure -j"$coeurs" --timeout 900
