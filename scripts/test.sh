#!/usr/bin/env bash
# Installs what is missing, builds the test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors here), and runs every test,
# the long ones (ctest label "long") included, and every benchmark program
# once on a tiny ledger (label "bench", bench/smoke_run.cmake). Extra
# arguments go to ctest, e.g. `scripts/test.sh -LE long` or
# `scripts/test.sh -R test_core`.
# It starts with the format check, which takes seconds and fails the run,
# naming the files, before anything is built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/check_format.sh"
bash "$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=Debug -DFENMOR_TESTS=ON -DFENMOR_SANITIZE=ON \
  -DFENMOR_BENCH=ON -DFENMOR_WERROR=ON
(cd "$root/build-test" && ctest --output-on-failure -j "$(nproc)" "$@")

# The fuzz targets: a clang/libFuzzer build of their own, run for a bounded time.
bash "$root/scripts/fuzz.sh"
