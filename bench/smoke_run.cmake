# One benchmark program run once as a test (ctest label "bench"): it must end
# normally, report no benchmark that failed, and leave nothing in its
# temporary folder. Its figures are not judged: the ledger is tiny and the
# build is the sanitizers' one.
#
#   cmake -DBENCH=<program> -DSCRATCH=<folder> -DENTRIES=<n> -P smoke_run.cmake
#
# Leaks are not looked for here: the test programs look for them in the same
# code, and at a benchmark's exit the thread pool's threads may still hold
# OpenSSL's per-thread state, which LeakSanitizer then reports now and then.
#
# SCRATCH is emptied first and given to the program as TMPDIR, so whatever
# the run leaves there (a fenmor-bench-XXXXXX folder, a stray file) is its own.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${SCRATCH}" "FENMOR_BENCH_ENTRIES=${ENTRIES}" "FENMOR_BENCH_SMOKE=1"
          "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0"
          "${BENCH}" --benchmark_min_time=0.001
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BENCH} ended with ${result}")
endif()
# A benchmark that calls SkipWithError still lets the program end with 0.
if(output MATCHES "ERROR OCCURRED")
  message(FATAL_ERROR "${BENCH}: a benchmark failed")
endif()
file(GLOB left LIST_DIRECTORIES true "${SCRATCH}/*" "${SCRATCH}/.*")
if(left)
  message(FATAL_ERROR "${BENCH} left in its temporary folder: ${left}")
endif()
