#!/bin/sh
# Validates the desktop entries given as arguments: an error or a warning fails, hints do not.
# Exit status 77 (a skip for CTest) when the validator is not installed.
if ! command -v desktop-file-validate >/dev/null 2>&1; then
  echo "skipped: desktop-file-validate is not installed (package desktop-file-utils)"
  exit 77
fi
output=$(desktop-file-validate "$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ $status -ne 0 ] || printf '%s\n' "$output" | grep -q -e ': error: ' -e ': warning: '; then
  exit 1
fi
exit 0
