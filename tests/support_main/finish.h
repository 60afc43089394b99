#pragma once
// How a test program ends, shared by both mains.
//
// The leak check runs while the thread pool's threads are still alive, and
// the process then ends without the libraries' exit-time clean-up. OpenSSL
// keeps per-thread state for every pooled thread that drew random bytes
// (salts, nonces); its clean-up at exit and those threads' own exit race, so
// that the state is either freed twice (a crash) or reported as lost. Neither
// is a fault of the program under test, and its own leaks are all found here.

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace fenmor::testing {

[[noreturn]] inline void finishTests(int status) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();  // aborts with the report when something leaked
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace fenmor::testing
