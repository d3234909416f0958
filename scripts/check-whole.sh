#!/usr/bin/env bash
# Runs each test program whole, as one process (ctest runs every test in a process of its
# own, which hides a callback left by one test firing into a later one).
# Usage: scripts/check-whole.sh BUILD_DIR [JOBS]; with ZENQUIL_SANITIZE=1 the sanitizer
# options of `make test SAN=1` apply.
set -uo pipefail
build=${1:?build directory}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$build/check-whole
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.failed

export QT_QPA_PLATFORM=offscreen
# Read and dropped: the programs must not see it among the app's own variables.
sanitize=${ZENQUIL_SANITIZE:-0}
unset ZENQUIL_SANITIZE
if [ "$sanitize" = 1 ]; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

# Largest first (the size follows the number of tests), so that no long program starts last
# and runs alone at the end.
programs=()
while IFS= read -r p; do
    [ -x "$p" ] && programs+=("$p")
done < <(ls -S "$build"/bin/*_tests 2>/dev/null)
if [ ${#programs[@]} -eq 0 ]; then
    echo "check-whole: no test programs under $build/bin" >&2
    exit 1
fi

run_one() {
    local program=$1 logs=$2 name
    name=$(basename "$program")
    # A hung program fails instead of holding up the run.
    timeout --kill-after=30 45m "$program" >"$logs/$name.log" 2>&1
    local rc=$?
    if [ $rc -ne 0 ]; then
        echo "$rc" >"$logs/$name.failed"
    fi
}
export -f run_one

start=$(date +%s)
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs"
status=0
for p in "${programs[@]}"; do
    name=$(basename "$p")
    if [ -f "$logs/$name.failed" ]; then
        status=1
        echo "check-whole: $name failed (exit $(cat "$logs/$name.failed")); its log follows" >&2
        # Each failed test's own output (its failure messages), then the end of the log.
        awk '/^\[ RUN      \] /{block=$0 ORS; inside=1; next}
             inside{block=block $0 ORS}
             /^\[  FAILED  \] .*\([0-9]+ ms\)$/{if (inside) printf "%s", block; inside=0}
             /^\[       OK \] /{inside=0}' "$logs/$name.log" | tail -n 200 >&2
        tail -n 40 "$logs/$name.log" >&2
    fi
done
echo "check-whole: ${#programs[@]} programs whole in $(( $(date +%s) - start )) s, $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
