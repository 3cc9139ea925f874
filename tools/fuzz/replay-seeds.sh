#!/usr/bin/env bash
# replay-seeds.sh NAME BINDIR: makes the seed corpus of fuzz target NAME and runs the harness of the
# normal build over it and over the inputs kept in tools/fuzz/regressions/NAME/ (faults once found).
set -euo pipefail
name="$1" bindir="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
seeds="$(mktemp -d)"
trap 'rm -rf "$seeds"' EXIT
if [ "$name" = fat ]; then
  "$bindir/fat_fuzz_seeds" "$seeds" >/dev/null
else
  "$bindir/fuzz_seeds" "$name" "$seeds" >/dev/null
fi
inputs=("$seeds")
[ -d "$here/regressions/$name" ] && inputs+=("$here/regressions/$name")
# The parsers' own log lines are shown only when an input fails.
if ! "$bindir/fuzz_$name" "${inputs[@]}" >"$seeds.log" 2>&1; then
  tail -n 40 "$seeds.log"
  rm -f "$seeds.log"
  exit 1
fi
tail -n 1 "$seeds.log"
rm -f "$seeds.log"
