#!/usr/bin/env bash
# Builds the test programs with ThreadSanitizer in build-tsan (a build of its
# own, beside scripts/test.sh's AddressSanitizer one, and kept out of the
# shared compiler cache, whose ASan objects it could never use) and runs
# them. A race fails the program it happens in; the reports that Qt's
# uninstrumented library gives rise to are suppressed by tests/tsan.supp,
# which says why for each. Extra arguments go to ctest, e.g.
# `scripts/tsan.sh -R test_sync`. FENMOR_TSAN_JOBS sets the build's and the
# run's parallel jobs (all cores by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${FENMOR_TSAN_JOBS:-$(nproc)}"
bash "$root/scripts/setup.sh"
started=$(date +%s)
export CCACHE_DISABLE=1
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFENMOR_TESTS=ON -DFENMOR_TSAN=ON >/dev/null
cmake --build "$root/build-tsan" -j "$jobs"
echo "tsan: built in $(( $(date +%s) - started )) s"
(cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" "$@")
