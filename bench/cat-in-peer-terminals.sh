#!/bin/bash
# `cat` of the streams bench_TerminalCat prints in a pane (20 MB of a build log, 20 MB of wide
# text: CJK, Hangul, emoji), timed in Alacritty and Kitty at 200x50 on a virtual display (Xvfb),
# then in the app's pane on the same display, all in one run: the side-by-side ratio. As in the
# bench, the shell in the terminal stamps the time around its `cat`, and each figure is the
# median of the rounds.
#
# Usage: bench/cat-in-peer-terminals.sh [BIN_DIR [ROUNDS]]   (build/ci/bin, 3)
# Installs what it draws with when missing: the peers, Xvfb, Noto CJK and Noto Color Emoji.
set -euo pipefail

bin=$(realpath "${1:-build/ci/bin}")
rounds=${2:-3}
packages=(alacritty kitty xvfb fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 90.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
export DISPLAY=":$display"

# Private homes: no user configuration reaches the peers.
mkdir -p "$work/home" "$work/config/alacritty" "$work/config/kitty"
cat >"$work/config/alacritty/alacritty.yml" <<'EOF'
window:
  dimensions:
    columns: 200
    lines: 50
font:
  normal:
    family: DejaVu Sans Mono
  size: 11
scrolling:
  history: 10000
EOF
cat >"$work/config/kitty/kitty.conf" <<'EOF'
font_family DejaVu Sans Mono
font_size 11
initial_window_width 200c
initial_window_height 50c
remember_window_size no
scrollback_lines 10000
update_check_interval 0
EOF

# The ms one `cat` of the file took in the terminal the command starts.
time_in() {
    local file=$1
    shift
    rm -f "$work/took"
    local script="s=\$(date +%s%N); cat '$file'; e=\$(date +%s%N); echo \"\$s \$e\" > '$work/took'"
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" DISPLAY="$DISPLAY" \
        LANG=C.UTF-8 "$@" sh -c "$script" >/dev/null 2>>"$work/peers.log"
    read -r s e <"$work/took"
    echo $(((e - s) / 1000000))
}

median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A took
for stream in log wide; do
    "$bin/bench_TerminalCat" --write-stream=$stream "$work/$stream.txt"
    for peer in alacritty kitty; do
        times=()
        for _ in $(seq "$rounds"); do
            if [ $peer = alacritty ]; then
                times+=("$(time_in "$work/$stream.txt" alacritty --config-file "$work/config/alacritty/alacritty.yml" -e)")
            else
                times+=("$(time_in "$work/$stream.txt" kitty --config "$work/config/kitty/kitty.conf")")
            fi
        done
        took[$peer-$stream]=$(median "${times[@]}")
        echo "$peer, $stream: ${took[$peer-$stream]} ms (rounds: ${times[*]})"
    done
done

# The app on the same display, through its own bench.
BENCH_CAT_PLATFORM=xcb ZENQUIL_BENCH_ROUNDS=$rounds "$bin/bench_TerminalCat" 2>>"$work/peers.log" | tee "$work/app.txt" |
    grep '^cat of'
index=0
for stream in log wide; do
    index=$((index + 1))
    app=$(grep '^cat of' "$work/app.txt" | sed -n "${index}p" | sed -E 's/.*in a pane ([0-9]+) ms.*/\1/')
    for peer in alacritty kitty; do
        awk -v a="$app" -v p="${took[$peer-$stream]}" -v n="$peer" -v s="$stream" \
            'BEGIN { printf "%s: the app %d ms, %s %d ms: app over %s %.2f\n", s, a, n, p, n, a / p }'
    done
done
