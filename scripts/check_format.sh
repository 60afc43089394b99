#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ file differs from what
# clang-format makes of it (.clang-format at the root). Run by scripts/test.sh
# before the build. `scripts/check_format.sh --fix` rewrites the files in place.
# Another clang-format version lays out some lines differently, so the check
# uses version 14, the one scripts/setup.sh installs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
formatter=clang-format
command -v clang-format-14 >/dev/null 2>&1 && formatter=clang-format-14
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "check_format: clang-format is not installed; run scripts/setup.sh" >&2
  exit 1
fi
version="$("$formatter" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')"
if [ "$version" != "14" ]; then
  echo "check_format: $formatter is version ${version:-unknown}, the style is checked with version 14" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$formatter" -i
  exit 0
fi
# One diagnostic per differing line; the run shows the files. Any other
# failure (an unreadable style file, say) is shown as clang-format words it.
status=0
report="$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$formatter" --dry-run -Werror 2>&1)" || status=$?
unformatted="$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)"
if [ -n "$unformatted" ]; then
  echo "check_format: these files are not formatted as .clang-format says:" >&2
  printf '  %s\n' $unformatted >&2
  echo "check_format: run scripts/check_format.sh --fix (and commit the result)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  printf '%s\n' "$report" >&2
  echo "check_format: clang-format failed" >&2
  exit 1
fi
