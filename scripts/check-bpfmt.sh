#!/usr/bin/env bash
# Android.bp must be in bpfmt's own form: `bpfmt -d` prints nothing. bpfmt's scratch files go to
# a folder of this run's own, removed afterwards.
set -euo pipefail
bpfmt="$1"
file="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# Under a time limit: a bpfmt that hangs is killed and fails the check, and the trap still runs.
diff="$(TMPDIR="$scratch" timeout -k 5 120 "$bpfmt" -d "$file" </dev/null)"
if [ -n "$diff" ]; then
  printf '%s\n' "$diff"
  echo "$file is not in bpfmt form: run bpfmt -w $file" >&2
  exit 1
fi
echo "$file is bpfmt-clean"
