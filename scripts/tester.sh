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

# Fuzzing: every input from outside, fed into the real code by libFuzzer under
# AddressSanitizer and UBSan (clang). Each target first replays its committed
# seeds, then runs for QUOREL_DUREE_FUZZ seconds; what it learns stays in the
# build tree, what it finds is kept there for a regression test and fails CI.
# The seed is fixed so that a run, and any finding, replays the same way;
# longer runs with other seeds are done by hand.
duree_fuzz="${QUOREL_DUREE_FUZZ:-60}"
fuzz="$racine/build/fuzz"
CC=clang CXX=clang++ cmake -S "$racine" -B "$fuzz" -DCMAKE_BUILD_TYPE=Release -DQUOREL_FUZZ=ON
cmake --build "$fuzz" --target cibles_fuzz -j"$coeurs"
mkdir -p "$fuzz/trouvailles"
lancer_cible() {
    local programme="$1" nom graines appris dico=()
    nom="$(basename "$programme")"
    graines="$racine/tests/fuzz/corpus/${nom#fuzz_}"
    appris="$fuzz/corpus/${nom#fuzz_}"
    mkdir -p "$appris" "$graines"
    [ -f "$racine/tests/fuzz/${nom#fuzz_}.dict" ] && dico=(-dict="$racine/tests/fuzz/${nom#fuzz_}.dict")
    # The framework is not instrumented: its containers carry no annotations.
    ASAN_OPTIONS=detect_container_overflow=0 UBSAN_OPTIONS=print_stacktrace=1 \
        "$programme" -seed=1 -max_total_time="$duree_fuzz" -timeout=10 -rss_limit_mb=2048 "${dico[@]}" \
        -artifact_prefix="$fuzz/trouvailles/$nom-" -print_final_stats=1 "$appris" "$graines" \
        > "$fuzz/$nom.log" 2>&1 || { tail -n 60 "$fuzz/$nom.log"; return 1; }
    grep -E '^stat::number_of_executed_units' "$fuzz/$nom.log" | sed "s/^/$nom: /" || true
}
export -f lancer_cible
export racine fuzz duree_fuzz
find "$fuzz/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort |
    xargs -r -P "$coeurs" -I{} bash -c 'lancer_cible "$1"' _ {}

# Races: the plug-in's unit tests again (the engine's have no threads), with
# ThreadSanitizer over our code and the framework alike. Only races inside
# the framework may be suppressed, each with its reason in the file.
tsan="$racine/build/tsan"
cmake -S "$racine" -B "$tsan" -DCMAKE_BUILD_TYPE=Release -DQUOREL_TSAN=ON
cmake --build "$tsan" --target tests_plugin -j"$coeurs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$racine/tests/tsan.supp" \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$tsan" -E '^tests_moteur_NOT_BUILT$' --output-on-failure -j"$coeurs" --timeout 900
