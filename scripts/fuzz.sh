#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in their own build folder and runs each one for
# a bounded time from its checked-in seed corpus. A crash, a sanitizer report
# or a leak fails the run; the crashing input is kept in the build folder.
#
#   scripts/fuzz.sh [seconds per target, default 20] [target...]
#   (FENMOR_FUZZ_JOBS sets the build's parallel jobs, all cores by default)
#
# New inputs found during a run go to a scratch copy of each corpus, so the
# checked-in seeds stay as they are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
shift || true
build="$root/build-fuzz"

started=$(date +%s)
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${FENMOR_FUZZ_JOBS:-$(nproc)}" >/dev/null
echo "fuzz: built in $(( $(date +%s) - started )) s"

# Every target, in the order they run: FENMOR_FUZZ_TARGETS of
# fuzz/CMakeLists.txt, which the configure writes out. A new one goes there,
# with its seeds in fuzz/corpus/<target>/ and, where it has one,
# fuzz/dict/<target>.dict (or a shared dictionary named below).
mapfile -t all_targets <"$build/fuzz_targets.txt"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${all_targets[@]}")
fi

work="$build/run"
rm -rf "$work"
mkdir -p "$work"
# The targets' ledgers and temporary folders go to a folder of this run, in
# memory where the system offers it: the restores commit SQLite transactions
# with full syncs, which a disk makes several times slower.
scratch_root=/dev/shm
if [ ! -d "$scratch_root" ] || [ ! -w "$scratch_root" ]; then
  scratch_root="$work"
fi
scratch="$(mktemp -d "$scratch_root/fenmor-fuzz-run-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
symbolizer="$(command -v llvm-symbolizer || true)"
export TMPDIR="$scratch"
export TZ=Africa/Cairo LANG=C.UTF-8
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for target in "${targets[@]}"; do
  corpus="$work/corpus-$target"
  mkdir -p "$corpus" "$work/artifacts-$target"
  cp "$root/fuzz/corpus/$target"/* "$corpus/"
  dict="$root/fuzz/dict/$target.dict"
  case "$target" in
    backup_archive|legacy_json) dict="$root/fuzz/dict/backup.dict" ;;
    sealed_message|request_fields) dict="$root/fuzz/dict/sync_request.dict" ;;
  esac
  options=()
  if [ -f "$dict" ]; then
    options+=(-dict="$dict")
  fi
  log="$work/$target.log"
  echo "fuzz: $target for $seconds s"
  status=0
  # One process at a time: each target already keeps one core busy, and the
  # restores share the disk. -rss_limit_mb bounds a runaway allocation.
  "$build/fuzz_$target" "$corpus" "${options[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=30 -print_final_stats=1 -artifact_prefix="$work/artifacts-$target/" >"$log" 2>&1 || status=$?
  grep -E "^#[0-9]+[[:space:]]+DONE" "$log" | sed "s/^/fuzz: $target: /" || true
  grep -E "^stat::number_of_executed_units" "$log" | sed "s/^/fuzz: $target: /" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target FAILED (exit $status); the end of its log:"
    tail -n 60 "$log"
    ls "$work/artifacts-$target"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran without a finding"
