#!/usr/bin/env bash
# `make test` RUNS times in a row while LOOPS busy loops (five per core unless given) compete
# for the CPUs; reports each run's wall time and stops at the first failing run. The loops end
# with the script. The tests' deadlines grow with the load: ZENQUIL_TEST_TIME_SCALE is the
# number of runnable loops per core plus one, unless given.
# Usage: scripts/stress-test.sh [RUNS] [LOOPS]; extra make arguments in MAKE_ARGS (SAN=1).
set -uo pipefail
cores=$(nproc 2>/dev/null || echo 2)
runs=${1:-3}
loops=${2:-$((5 * cores))}
export ZENQUIL_TEST_TIME_SCALE=${ZENQUIL_TEST_TIME_SCALE:-$(( (loops + cores - 1) / cores + 1 ))}
cd "$(dirname "$0")/.."

busy=()
stop_loops() {
    for pid in "${busy[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
}
trap stop_loops EXIT
trap 'exit 130' INT TERM

# Build first, unloaded: the check is about the tests, not the compiler.
make ${MAKE_ARGS:-} build >/dev/null || exit 1

for ((i = 0; i < loops; i++)); do
    bash -c 'while :; do :; done' &
    busy+=($!)
done

status=0
times=()
for ((run = 1; run <= runs; run++)); do
    start=$(date +%s)
    if make ${MAKE_ARGS:-} test >"build/stress-run-$run.log" 2>&1; then
        result=passed
    else
        result=FAILED
        status=1
    fi
    seconds=$(( $(date +%s) - start ))
    times+=("$seconds")
    echo "stress: run $run of $runs with $loops busy loops (time scale $ZENQUIL_TEST_TIME_SCALE): $result in $((seconds / 60)) m $((seconds % 60)) s (log: build/stress-run-$run.log)"
    if [ $status -ne 0 ]; then
        grep -E '\*\*\*|^[[:space:]]+[0-9]+ - ' "build/stress-run-$run.log" | tail -n 20
        break
    fi
done
echo "stress: wall times (s): ${times[*]}"
exit $status
