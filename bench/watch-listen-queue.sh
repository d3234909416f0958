#!/usr/bin/env bash
# Samples `ss -lnt` for the loopback listeners of one process while it runs and prints, per
# listener, the longest accept queue seen (Recv-Q) against its backlog (Send-Q).
# Usage: bench/watch-listen-queue.sh PID (the benchmark itself, not a wrapper such as timeout)
set -uo pipefail
pid=$1
declare -A longest backlog samples
ports() {
    ss -lntpH 'src 127.0.0.1' 2>/dev/null | grep "pid=$pid," | awk '{ split($4, a, ":"); print a[2] }'
}
watched=""
last=0
while kill -0 "$pid" 2>/dev/null; do
    now=$(date +%s)
    if [ -z "$watched" ] || [ "$now" != "$last" ]; then
        watched=$(ports | sort -u | tr '\n' ' ')
        last=$now
    fi
    for port in $watched; do
        read -r queue size < <(ss -lntH "sport = :$port" 2>/dev/null | awk '{ print $2, $3 }')
        [ -n "${queue:-}" ] || continue
        backlog[$port]=$size
        samples[$port]=$(( ${samples[$port]:-0} + 1 ))
        [ "$queue" -gt "${longest[$port]:-0}" ] && longest[$port]=$queue
    done
done
for port in "${!backlog[@]}"; do
    echo "listen queue on 127.0.0.1:$port: longest ${longest[$port]:-0} of a backlog of ${backlog[$port]} (${samples[$port]} samples)"
done
