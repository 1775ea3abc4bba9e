#!/usr/bin/env bash
# Builds and runs the whole test suite: the tests and benchmarks in Release,
# then the unit tests again under AddressSanitizer and UBSan, the fuzz targets
# and the plug-in's unit tests under ThreadSanitizer.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
"$racine/scripts/dependances.sh"
coeurs="$(nproc)"
# Both builds sit at the same depth, so with paths taken relative to the
# project the cache serves the framework's objects to the second one.
export CCACHE_BASEDIR="$racine"

# Each stage ends with one line saying what passed, so the end of a long log
# reads at a glance; a stage that fails stops the run after its line.
resumer() {
    echo "== $1: $2 =="
    [ "$3" -eq 0 ] || { echo "== stopped: $1 failed (exit $3) =="; exit "$3"; }
}
# Runs ctest with the given arguments and sums its outcome up.
ctest_resume() {
    local etape="$1" journal total echecs
    shift
    journal="$(mktemp)"
    set +e
    "$@" 2>&1 | tee "$journal"
    local statut="${PIPESTATUS[0]}"
    set -e
    read -r total echecs < <(sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/p' "$journal" | tail -n1) || true
    rm -f "$journal"
    if [ -z "${total:-}" ]; then
        resumer "$etape" "no test ran" "$(( statut == 0 ? 1 : statut ))"
    else
        resumer "$etape" "$total tests, $(( total - echecs )) passed, $echecs failed" "$statut"
    fi
}

build="$racine/build/tests"
cmake -S "$racine" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOREL_TESTS=ON
cmake --build "$build" -j"$coeurs"
# The editor tests open real windows: give them a display of their own.
ctest_resume "Release tests" xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j"$coeurs" --timeout 600

asan="$racine/build/sanitizers"
cmake -S "$racine" -B "$asan" -DCMAKE_BUILD_TYPE=Release -DQUOREL_SANITIZE=ON
cmake --build "$asan" --target tests_moteur tests_plugin -j"$coeurs"
# The framework is not instrumented: its containers carry no annotations.
ASAN_OPTIONS=detect_leaks=1:detect_container_overflow=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest_resume "Unit tests under AddressSanitizer and UBSan" xvfb-run -a -s "-screen 0 1280x1024x24" \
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
        > "$fuzz/$nom.log" 2>&1 || { tail -n 60 "$fuzz/$nom.log"; echo echec > "$fuzz/$nom.resultat"; return 1; }
    grep -E '^stat::number_of_executed_units' "$fuzz/$nom.log" | sed "s/^/$nom: /" || true
    sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$fuzz/$nom.log" | tail -n1 > "$fuzz/$nom.resultat"
}
export -f lancer_cible
export racine fuzz duree_fuzz
rm -f "$fuzz"/*.resultat
set +e
find "$fuzz/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort |
    xargs -r -P "$coeurs" -I{} bash -c 'lancer_cible "$1"' _ {}
statut_fuzz=$?
set -e
cibles=0 reussies=0 executions=0
for resultat in "$fuzz"/*.resultat; do
    [ -e "$resultat" ] || continue
    cibles=$((cibles + 1))
    lu="$(cat "$resultat")"
    if [[ "$lu" =~ ^[0-9]+$ ]]; then
        reussies=$((reussies + 1)) executions=$((executions + lu))
    fi
done
[ "$cibles" -gt 0 ] || statut_fuzz=1
resumer "Fuzzing (${duree_fuzz} s a target)" \
    "$cibles targets, $reussies passed, $((cibles - reussies)) failed, $executions inputs run" "$statut_fuzz"

# Races: the plug-in's unit tests again (the engine's have no threads), with
# ThreadSanitizer over our code and the framework alike. Only races inside
# the framework may be suppressed, each with its reason in the file.
tsan="$racine/build/tsan"
cmake -S "$racine" -B "$tsan" -DCMAKE_BUILD_TYPE=Release -DQUOREL_TSAN=ON
cmake --build "$tsan" --target tests_plugin -j"$coeurs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$racine/tests/tsan.supp" \
    ctest_resume "Plug-in unit tests under ThreadSanitizer" xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$tsan" -E '^tests_moteur_NOT_BUILT$' --output-on-failure -j"$coeurs" --timeout 900
