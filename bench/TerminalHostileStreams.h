#pragma once

namespace zenquil::bench {

// Endless program output whose control functions cost the most work per byte, or whose bells
// and notices run the attention path, for panes of the benchmarks to run.
struct HostileStream {
    const char* name;
    // Run by sh once the pane has its size; ROWS and COLS are set.
    const char* script;
};

// dash's printf knows no \e: octal escapes throughout.
inline constexpr HostileStream kHostileStreams[] = {
    {"rep", "while :; do printf 'a\\033[65535b'; done"},
    {"insert-rep", "printf '\\033[4h'; while :; do printf '\\344\\270\\200\\033[65535b'; done"},
    {"margins", "i=0; m=$(printf 'a\\314\\201\\314\\201\\314\\201\\314\\201\\314\\201');"
                " line=''; c=0; while [ $c -lt $COLS ]; do line=\"$line$m\"; c=$((c+1)); done;"
                " printf '\\033[H'; r=1; while [ $r -le $ROWS ]; do printf '%s' \"$line\"; r=$((r+1)); done;"
                " printf \"\\033[?69h\\033[1;2s\\033[${ROWS};1H\";"
                " while :; do printf '\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n'; done"},
    {"bells", "while :; do printf '\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a'; done"},
    {"osc777", "while :; do printf '\\033]777;notify;Flood;a notice\\a'; done"},
    // Family emoji joined with ZWJ, each ending in VS16.
    {"zwj-family", "while :; do printf '\\360\\237\\221\\250\\342\\200\\215\\360\\237\\221\\251"
                   "\\342\\200\\215\\360\\237\\221\\247\\357\\270\\217'; done"},
};
inline constexpr int kHostileStreamCount = int(sizeof kHostileStreams / sizeof kHostileStreams[0]);

} // namespace zenquil::bench
