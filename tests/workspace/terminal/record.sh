#!/usr/bin/env bash
# Records the terminal logs that the transcript is compared with a reference terminal on: real
# programs run through a pseudo-terminal of 100 columns and 30 rows by `script`, kept as the bytes
# they wrote. The Python programs need Debian's python3-rich and python3-tqdm (for recording only:
# the logs are kept); the others bash, less, vi, cmake and ninja.
set -euo pipefail
cd "$(dirname "$0")"
export TERM=xterm-256color LC_ALL=C.UTF-8
record() { # name command [input]
  local name=$1 command=$2 input=${3:-}
  printf '%b' "$input" | script -q -e -c "stty cols 100 rows 30; $command" /dev/null >"$name.log" 2>/dev/null || true
}
record colours 'tput setaf 1; printf error; tput sgr0; echo ": build failed"; tput bold; echo bold; tput sgr0;
  printf "\e(0lqqk\e(B box\n"; echo "match here" | grep --color=always here; ls --color=always -d / /tmp;
  printf "\e]0;title\a\e[38;5;208morange\e[m plain\n"'
record progress 'for i in 0 10 20 30 40 50 60 70 80 90 100; do printf "\rDownloading %3d%% [%-20s]" $i "$(printf "%*s" $((i/5)) "" | tr " " "#")"; sleep 0.01; done; echo;
  for i in 1 2 3; do printf "\r\e[K[%d/3] Building object_%d.o" $i $i; sleep 0.01; done; printf "\r\e[2K"; echo "ninja: no work left";
  printf "Receiving objects:  50%% (1/2)\rReceiving objects: 100%% (2/2), done.\r\n"'
record spinner 'for c in "|" "/" "-" "\\" "|"; do printf "%s\b" "$c"; sleep 0.01; done; echo done;
  for c in ⠋ ⠙ ⠹ ⠸; do printf "\r%s Resolving packages" "$c"; sleep 0.01; done; printf "\r\e[K✓ Resolved\n"'
# A package manager drawing its progress bar on the bottom row, below a scroll region: probe
# packages that hold no files, installed and purged again (needs root and Debian's apt).
record_packages() {
  local work names=() debs=()
  work=$(mktemp -d)
  mkdir "$work/sources.list.d"
  : >"$work/sources.list"
  for n in $(seq -w 1 12); do
    mkdir -p "$work/hub-probe-$n/DEBIAN"
    printf 'Package: hub-probe-%s\nVersion: 1.0\nArchitecture: all\nMaintainer: Probe <probe@example.test>\nDescription: empty probe package\n' \
      "$n" >"$work/hub-probe-$n/DEBIAN/control"
    printf '#!/bin/sh\necho "probe %s configured"\n' "$n" >"$work/hub-probe-$n/DEBIAN/postinst"
    chmod 755 "$work/hub-probe-$n/DEBIAN/postinst"
    dpkg-deb --build "$work/hub-probe-$n" "$work/hub-probe-${n}_1.0_all.deb" >/dev/null
    names+=("hub-probe-$n")
    debs+=("$work/hub-probe-${n}_1.0_all.deb")
  done
  local options="-y -o Dpkg::Progress-Fancy=1 -o APT::Get::HideAutoRemove=1"
  options+=" -o Dir::Etc::sourcelist=$work/sources.list -o Dir::Etc::sourceparts=$work/sources.list.d"
  record apt-install "apt-get install $options ${debs[*]}"
  record apt-purge "apt-get purge $options ${names[*]}"
  rm -rf "$work"
}
record_packages
# An interactive shell, typed into key by key once it is up: a command line edited with backspace
# and the arrow keys, and the proof command typed behind a prompt long enough to wrap it.
type_keys() {
  sleep 0.5
  for keys in 'echo helo' '\x7f\x7f' 'lo wrold' '\x1b[D\x1b[D\x1b[D' '\x7f\x7f' 'ro' '\x1b[F' '\r' \
    'PS1="workspace-with-a-rather-long-prompt-to-push-the-command-past-the-edge $ "\r' \
    "printf '%s%s\\\\n' TAVRILO_SHELL_PROOF_ 0123456789ABCDEF0123456789ABCDEF\r" 'exit\r'; do
    printf '%b' "$keys"
    sleep 0.2
  done
}
type_keys | script -q -e -c 'stty cols 100 rows 30; PS1="$ " bash --norc -i' /dev/null >edited.log 2>/dev/null || true

# Keys typed into an interactive shell once it is up, a step at a time: `keys name step...`.
left=$'\e[D' right=$'\e[C' home=$'\e[H' end=$'\e[F' delete=$'\e[3~' backspace=$'\x7f'
keys() {
  local name=$1
  shift
  { sleep 0.5; for step in "$@"; do printf '%s' "$step"; sleep 0.3; done; } |
    script -q -e -c 'stty cols 100 rows 30; PS1="$ " bash --norc -i' /dev/null >"$name.log" 2>/dev/null || true
}
# A command line edited by insertion and deletion with readline: "echo helllo wold", an "r" put in
# before "ld", one "l" deleted after "he", run; then a line longer than the terminal, wrapped, with a
# character put in before its start.
keys readline 'echo helllo wold' "$left$left" r "$home" "$right$right$right$right$right$right$right" "$delete" \
  $'\r' "echo $(printf 'a%.0s' $(seq 110)) end" "$home$right$right$right$right$right" X \
  "$end !!" "$backspace$backspace$backspace" $'\r' $'exit\r'
# Characters put in the middle of a command line, which readline draws with insert-character
# (`ESC [ 1 @`; in a single-byte locale for every insertion, in UTF-8 only before a long tail):
# "echo hell wold" typed, an "r" put in before "ld" and an "o" after "hell", run.
LC_ALL=C keys inserted 'echo hell wold' "$left$left" r "$left$left$left$left" o $'\r' $'exit\r'
# A pager on the alternate screen: an 80-line file paged once, then quit; the commands around it stay.
seq -f 'line %g of the paged file' 1 80 >/tmp/hub-paged.txt
keys less $'echo before\r' $'less /tmp/hub-paged.txt\r' ' ' q $'echo after\r' $'exit\r'
# An editor on the alternate screen: a line typed and saved, then quit.
rm -f /tmp/hub-edited.txt
keys vi $'echo before\r' $'vi /tmp/hub-edited.txt\r' 'ihello from the editor' $'\e' $':wq\r' $'echo after\r' $'exit\r'
rm -f /tmp/hub-paged.txt /tmp/hub-edited.txt

# Progress displays that redraw several lines in place (cursor up, erase, redraw).
python=/usr/bin/python3
record rich-progress "$python -c '
import time
from rich.progress import Progress
with Progress(refresh_per_second=40) as progress:
    tasks = [progress.add_task(name, total=100) for name in (\"Downloading\", \"Unpacking\", \"Installing\")]
    for step in range(40):
        for rate, task in enumerate(tasks):
            progress.update(task, advance=4 - rate)
        time.sleep(0.02)
print(\"installed\")
'"
# Nested bars, the inner one on the row below (position=1) and cleared when done.
record tqdm-nested "$python -c '
import time
from tqdm import tqdm
for outer in tqdm(range(3), desc=\"outer\", position=0, mininterval=0):
    for inner in tqdm(range(15), desc=\"inner\", position=1, leave=False, mininterval=0):
        time.sleep(0.004)
print(\"done\")
'"
# A spinner with log lines printed above it, erased when the work ends.
record rich-status "$python -c '
import time
from rich.console import Console
console = Console()
with console.status(\"Resolving dependencies\"):
    for step in range(5):
        time.sleep(0.15)
        console.print(f\"resolved package-{step}\")
print(\"resolved\")
'"
# A build tool's own output: CMake configuring a small project, Ninja building it (its status line
# rewritten in place).
record_build() {
  local work
  work=$(mktemp -d)
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(probe C)\n' >"$work/CMakeLists.txt"
  for n in 1 2 3 4 5 6; do
    printf 'int probe%s(void) { return %s; }\n' "$n" "$n" >"$work/probe$n.c"
    printf 'add_library(probe%s STATIC probe%s.c)\n' "$n" "$n" >>"$work/CMakeLists.txt"
  done
  record ninja "cd $work && cmake -S . -B build -G Ninja | tail -3 && ninja -C build"
  rm -rf "$work"
}
record_build
