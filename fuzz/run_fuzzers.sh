#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for SECONDS each, one after another, from
# the project's own seeds and what earlier runs kept:
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# Corpora are kept in BUILD_DIR/fuzz-corpus/TARGET, findings (crash-*,
# timeout-*, oom-*) in BUILD_DIR/fuzz-findings/TARGET. FUZZ_FORK=N runs N
# worker processes per target and goes on past findings. Ends with status 1
# when any target found something.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(editor keys command_line text_readers)

seeds=$(mktemp -d "$build/fuzz-seeds.XXXXXX")
trap 'rm -rf "$seeds"' EXIT
"$build/fuzz/make_seeds" "$seeds" || exit 1

status=0
for target in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$target
  findings=$build/fuzz-findings/$target
  mkdir -p "$corpus" "$findings"
  # An editor input is a 15048-byte image and its keys; the others need little.
  max_len=4096
  [ "$target" = editor ] && max_len=16384
  extra=()
  if [ -n "${FUZZ_FORK:-}" ]; then
    extra=(-fork="$FUZZ_FORK" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  echo "== fuzz_$target for ${seconds}s"
  "$build/fuzz/fuzz_$target" "$corpus" "$seeds/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=$max_len \
    -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" \
    > "$build/fuzz-findings/$target.log" 2>&1
  result=$?
  grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss_mb|INFO: fuzzed for)' \
    "$build/fuzz-findings/$target.log" | tail -3
  found=$(find "$findings" -type f | wc -l)
  if [ $result -ne 0 ] || [ "$found" -gt 0 ]; then
    echo "fuzz_$target FOUND $found input(s) in $findings (status $result); its log:"
    grep -E -A30 '^==[0-9]+==ERROR|fuzz check failed|runtime error|deadly signal|ALARM' \
      "$build/fuzz-findings/$target.log" | head -60
    status=1
  fi
done
exit $status
