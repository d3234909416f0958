#!/usr/bin/env bash
# Installs the Debian packages Zenquil needs. Does nothing (quickly) when everything is there.
#   install-deps.sh run      what building and running the app and the MCP bridge need (make run)
#   install-deps.sh package  that, and what makes the Debian package (make package)
#   install-deps.sh [test]   everything: the tests, their peers and locales too (make test)
set -euo pipefail

set_name=${1:-test}
case "$set_name" in
  run | package | test) ;;
  *) echo "usage: install-deps.sh [run|package|test]" >&2; exit 2 ;;
esac

run_packages=(
  cmake ninja-build pkg-config g++
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev
  node-llhttp libsqlite3-dev libsodium-dev libsystemd-dev
  # The terminal's character widths: a current Unicode table.
  libutf8proc-dev
  # The interface icons, built into the program's resources.
  bootstrap-icons
  # What the app starts: git, the panes' shell, the hook scripts' Python.
  git zsh python3
  # Native Wayland (without it Qt runs under XWayland, blurry when scaled), and the opener Qt
  # uses outside GNOME and KDE.
  qt6-wayland xdg-utils
)
package_packages=(
  # dpkg-shlibdeps finds the package's dependencies from the programs' libraries.
  dpkg-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  ccache dbus fonts-dejavu-core locales
  clang libclang-rt-dev nodejs wrk
  # The linker: links the large test programs in half GNU ld's time.
  lld
  fish tcsh
  # The key-to-drawing benchmark: a private X server, keys sent and drawings seen through it,
  # and xterm measured beside the app.
  xvfb libxtst6 libxdamage1 xterm
  # The glyph cache's pixel tests draw CJK, Hangul, colour emoji and the combining marks
  # DejaVu's text faces lack (its math face's enclosing circle and vertical overlay) from these.
  fonts-wqy-microhei fonts-noto-color-emoji fonts-dejavu-extra
  # The terminal's reference peer, and programs whose output it is compared on.
  tmux vim less htop vttest
  # The install test validates the desktop entry and the AppStream metainfo.
  desktop-file-utils appstream
)

packages=("${run_packages[@]}")
case "$set_name" in
  package) packages+=("${package_packages[@]}") ;;
  test) packages+=("${package_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Some node builds carry npm inside the nodejs package; Debian's ships it apart.
if [ "$set_name" = test ] && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The rest is for the tests only.
[ "$set_name" = test ] || exit 0

# Tests pin en_US texts and run once under de_DE to catch locale leaks into machine formats.
need_locales=()
have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
for l in en_US de_DE; do
  lc=$(printf '%s.utf8' "$l" | tr 'A-Z' 'a-z')
  if ! printf '%s\n' "$have" | grep -qx "$lc"; then
    need_locales+=("$l")
  fi
done
if [ ${#need_locales[@]} -gt 0 ]; then
  echo "install-deps: generating locales ${need_locales[*]}"
  for l in "${need_locales[@]}"; do
    if ! grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$l.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    fi
  done
  as_root locale-gen
fi

# The real peers the interoperability tests talk to, pinned, in a folder under build/ (never
# installed globally). Reinstalled only when the pinned list changes.
peers=(
  @modelcontextprotocol/sdk@1.32.2
  @anthropic-ai/claude-code@2.1.347
  @openai/codex@0.177.3
  opencode-ai@1.19.5
  @xterm/headless@6.0.0
)
peer_dir="$(cd "$(dirname "$0")/.." && pwd)/build/peers"
peer_stamp="$peer_dir/.pinned"
if [ "$(cat "$peer_stamp" 2>/dev/null)" != "${peers[*]}" ]; then
  echo "install-deps: installing test peers into $peer_dir"
  mkdir -p "$peer_dir"
  [ -f "$peer_dir/package.json" ] || printf '{ "private": true }\n' >"$peer_dir/package.json"
  npm install --prefix "$peer_dir" --no-audit --no-fund --save-exact "${peers[@]}"
  printf '%s' "${peers[*]}" >"$peer_stamp"
fi
