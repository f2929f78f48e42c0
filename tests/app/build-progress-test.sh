#!/usr/bin/env bash
# scripts/build-progress, as scripts/run uses it: the build's whole output reaches the log, and the build's
# steps are counted on the standard output (off a terminal: once per tenth of the build, the last step
# included); lines that are not steps are not shown, nor CMake's own steps before the build's.
#   build-progress-test.sh SCRIPT
set -euo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "ninja: Entering directory 'build-run'"
  # CMake's check of the source folders and its run again come first, as Ninja steps of their own.
  echo "[0/2] Re-checking globbed directories..."
  echo "[1/2] Re-running CMake..."
  echo "-- Build files have been written to: build-run"
  for i in $(seq 1 40); do echo "[$i/40] Building CXX object src/part$i.cpp.o"; done
  echo "ninja: build stopped"
} >"$work/input"
"$script" "$work/log" <"$work/input" >"$work/shown"
cmp "$work/input" "$work/log" || { echo "the log is not the build's whole output"; exit 1; }
expected=$(printf 'Building: step %d of 40 (%d %%)\n' 1 2 4 10 8 20 12 30 16 40 20 50 24 60 28 70 32 80 36 90 40 100)
if [ "$(cat "$work/shown")" != "$expected" ]; then
  echo "shown:"; cat "$work/shown"; echo "expected:"; echo "$expected"
  exit 1
fi
# A failed build's status is the pipeline's, whatever the counting does.
if (set -o pipefail; printf '[1/2] a\n' | { cat; exit 3; } | "$script" "$work/log2" >/dev/null); then
  echo "the build's failure was lost"
  exit 1
fi
echo "ok"
