#!/bin/bash
# `cat` of the streams bench_TerminalCat prints in panes (20 MB of a build log, 20 MB of wide
# text: CJK, Hangul, emoji) in 1, 2, 4 and 8 panes of one window at once, each pane its own
# copy of the file, timed in peer terminals on a virtual display (Xvfb): Kitty (one window
# split in a grid), Konsole (one window split in a grid), tmux inside one xterm (tiled), and
# at one pane Alacritty; then in the app's panes on the same display, with the floor of as many
# plain pty readers, all in one run: the side-by-side ratio. Every window is 1866x1020 pixels,
# or as many cells as Kitty's one pane has where a peer is sized in cells. As in the bench,
# each pane's shell stamps the time around its `cat`; a round lasts from the first start to
# the last end, and each figure is the median of the rounds.
#
# Usage: bench/cat-in-peer-terminals.sh [BIN_DIR [ROUNDS [PANES]]]   (build/ci/bin, 3, "1 2 4 8")
# Installs what it draws with when missing: the peers, Xvfb, Noto CJK and Noto Color Emoji.
set -euo pipefail

bin=$(realpath "${1:-build/ci/bin}")
rounds=${2:-3}
read -r -a counts <<<"${3:-1 2 4 8}"
width=1866
height=1020
packages=(alacritty kitty konsole xterm tmux xvfb fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core)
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
mkdir -p "$work/home" "$work/config/kitty" "$work/data/konsole" "$work/tmux"
chmod 700 "$work/tmux"
cat >"$work/config/kitty/kitty.conf" <<EOF
font_family DejaVu Sans Mono
font_size 11
initial_window_width $width
initial_window_height $height
remember_window_size no
enabled_layouts grid
scrollback_lines 10000
update_check_interval 0
EOF
cat >"$work/data/konsole/bench.profile" <<EOF
[Appearance]
Font=DejaVu Sans Mono,11,-1,5,50,0,0,0,0,0

[General]
Command=/bin/sh $work/pane.sh
Name=bench
Parent=FALLBACK/

[Scrolling]
HistoryMode=1
HistorySize=10000
EOF
cat >"$work/config/konsolerc" <<'EOF'
[Desktop Entry]
DefaultProfile=bench.profile
EOF
cat >"$work/tmux.conf" <<'EOF'
set -g status off
set -g history-limit 10000
EOF

# What every peer's pane runs: it takes the first free slot, says it is ready, waits for the
# word, stamps the time around its `cat` of its slot's file, and stays, so no pane's end
# resizes the others. The run's folder and the file's prefix come from the files beside it.
cat >"$work/pane.sh" <<'EOF'
run=$(cat "$(dirname "$0")/current")
k=1
while ! mkdir "$run/slot$k" 2>/dev/null; do k=$((k + 1)); done
: >"$run/ready$k"
while [ ! -e "$run/go" ]; do sleep 0.02; done
s=$(date +%s%N); cat "$(cat "$run/prefix")$k.txt"; e=$(date +%s%N)
echo "$s $e $(stty size)" >"$run/took.tmp$k"
mv "$run/took.tmp$k" "$run/took$k"
exec sleep 3600
EOF

# Waits until N files of the glob's kind are there, or gives up after the seconds.
wait_files() {
    local pattern=$1 n=$2 seconds=$3
    local tries=$((seconds * 20))
    for _ in $(seq "$tries"); do
        # shellcheck disable=SC2086
        [ "$(ls $pattern 2>/dev/null | wc -l)" -ge "$n" ] && return 0
        sleep 0.05
    done
    return 1
}

# One round: the peer (a command) with N panes each `cat`ting its copy of the stream. Prints
# "ms rows x columns,..." for the panes, or "failed".
round_in() {
    local stream=$1 n=$2
    shift 2
    local run="$work/run"
    rm -rf "$run"
    mkdir -p "$run"
    echo "$run" >"$work/current"
    echo "$work/$stream-" >"$run/prefix"
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
        XDG_RUNTIME_DIR="$work/tmux" TMUX_TMPDIR="$work/tmux" DISPLAY="$DISPLAY" LANG=C.UTF-8 \
        setsid "$@" >/dev/null 2>>"$work/peers.log" &
    local peer=$!
    local result=failed
    if wait_files "$run/ready*" "$n" 60; then
        # Let the splits settle before the word.
        sleep 1
        : >"$run/go"
        if wait_files "$run/took[0-9]*" "$n" 900; then
            result=$(cat "$run"/took[0-9]* | awk '
                { if (NR == 1 || $1 < s) s = $1; if ($2 > e) e = $2; g[$3 "x" $4] = 1 }
                END { for (k in g) l = l (l == "" ? "" : ",") k; printf "%d %s\n", (e - s) / 1000000, l }')
        fi
    fi
    kill -TERM -- -"$peer" 2>/dev/null || true
    tmux -L bench kill-server 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
    echo "$result"
}

# The command that opens N panes in the peer, in `command`.
kitty_panes() {
    local n=$1
    { for _ in $(seq "$n"); do echo "launch /bin/sh $work/pane.sh"; done; } >"$work/kitty.session"
    command=(kitty --config "$work/config/kitty/kitty.conf" --session "$work/kitty.session")
}
konsole_panes() {
    local n=$1
    # Rows of two panes up to four, then of three, as in the app's grid.
    local rows=() row=() i columns=3
    [ "$n" -le 4 ] && columns=2
    for i in $(seq "$n"); do
        row+=('{"SessionRestoreId": 0}')
        if [ ${#row[@]} -eq "$columns" ] || [ "$i" -eq "$n" ]; then
            rows+=("{\"Orientation\": \"Horizontal\", \"Widgets\": [$(IFS=,; echo "${row[*]}")]}")
            row=()
        fi
    done
    echo "{\"Orientation\": \"Vertical\", \"Widgets\": [$(IFS=,; echo "${rows[*]}")]}" >"$work/konsole.json"
    command=(konsole --separate --profile bench --hide-menubar --hide-tabbar --layout "$work/konsole.json"
        -qwindowgeometry "${width}x${height}+0+0")
}
# tmux tiles its panes after each split, so no split runs out of room.
tmux_panes() {
    local n=$1
    local inner=(tmux -u -L bench -f "$work/tmux.conf" new-session /bin/sh "$work/pane.sh")
    for _ in $(seq 2 "$n"); do
        inner+=(';' split-window /bin/sh "$work/pane.sh" ';' select-layout tiled)
    done
    command=(xterm -u8 -fa "DejaVu Sans Mono" -fs 11 -geometry "${cells:-200x50}" -e "${inner[@]}")
}
alacritty_panes() {
    command=(alacritty -o "window.dimensions.columns=${cells%x*}" -o "window.dimensions.lines=${cells#*x}"
        -o 'font.normal.family="DejaVu Sans Mono"' -o font.size=11 -o scrolling.history=10000
        -e /bin/sh "$work/pane.sh")
}

median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A took size
cells=
for stream in log wide; do
    "$bin/bench_TerminalCat" --write-stream=$stream "$work/$stream-1.txt"
    for k in $(seq 2 8); do cp "$work/$stream-1.txt" "$work/$stream-$k.txt"; done
done
for n in "${counts[@]}"; do
    for stream in log wide; do
        peers=(kitty konsole tmux-xterm)
        [ "$n" -eq 1 ] && peers+=(alacritty)
        for peer in "${peers[@]}"; do
            # Alacritty is sized in cells, which a one-pane Kitty gives.
            [ "$peer" = alacritty ] && [ -z "$cells" ] && continue
            times=()
            for _ in $(seq "$rounds"); do
                "${peer%-xterm}_panes" "$n"
                result=$(round_in "$stream" "$n" "${command[@]}")
                [ "$result" = failed ] && { echo "$peer, $stream, $n panes: failed" >&2; continue; }
                times+=("${result%% *}")
                size[$peer-$stream-$n]=${result#* }
                # A one-pane Kitty gives the cells for the peers sized in cells.
                if [ -z "$cells" ] && [ "$peer" = kitty ] && [ "$n" -eq 1 ]; then
                    rows=${result#* }
                    cells="${rows#*x}x${rows%x*}"
                fi
            done
            [ ${#times[@]} -eq 0 ] && continue
            took[$peer-$stream-$n]=$(median "${times[@]}")
            echo "$peer, $stream, $n panes: ${took[$peer-$stream-$n]} ms (rounds: ${times[*]}; panes ${size[$peer-$stream-$n]})"
        done
    done
done

# The app on the same display, through its own bench, with its floor.
filter=$(IFS='|'; echo "${counts[*]}")
BENCH_CAT_PLATFORM=xcb BENCH_CAT_GEOMETRY="${width}x${height}+0+0" ZENQUIL_BENCH_ROUNDS=$rounds \
    "$bin/bench_TerminalCat" --benchmark_filter="BM_CatInPanes/stream:[01]/panes:($filter)/" 2>>"$work/peers.log" |
    tee "$work/app.txt" | grep '^cat of'
echo
echo "stream  panes  app ms  floor ms  app/floor MB/s  peer ms (app over peer in time)"
for n in "${counts[@]}"; do
    for stream in log wide; do
        name=$([ $stream = wide ] && echo "wide text" || echo "a build log")
        line=$(grep "^cat of .* of $name in each of $n panes" "$work/app.txt" || true)
        [ -z "$line" ] && continue
        app=$(echo "$line" | sed -E 's/.*last pane done in ([0-9]+) ms.*/\1/')
        floor=$(echo "$line" | sed -E 's/.*readers ([0-9]+) ms.*/\1/')
        ratio=$(echo "$line" | sed -E 's/.*app over floor in MB\/s ([0-9.]+).*/\1/')
        peers=
        for peer in kitty konsole tmux-xterm alacritty; do
            [ -n "${took[$peer-$stream-$n]:-}" ] || continue
            peers+=$(awk -v a="$app" -v p="${took[$peer-$stream-$n]}" -v n="$peer" \
                'BEGIN { printf "  %s %d (%.2f)", n, p, a / p }')
        done
        printf '%-6s  %5d  %6d  %8d  %14s %s\n' "$stream" "$n" "$app" "$floor" "$ratio" "$peers"
    done
done
