#!/usr/bin/env bash
# Installs what is missing, builds the test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=Debug -DFENMOR_TESTS=ON -DFENMOR_SANITIZE=ON -DFENMOR_BENCH=ON
cd "$root/build-test"
ctest --output-on-failure -j "$(nproc)" "$@"
bash "$root/scripts/fuzz.sh"
