#pragma once
// A file size limit stands in for a full disk: the kernel refuses a write past
// it as a full disk refuses any write.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace fenmor::testing {

// While it lives, no file of this process may grow past `bytes`: a write
// beyond that fails with EFBIG (the signal it would raise is ignored), as a
// write to a full disk fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = saved_;
        tight.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*handler_)(int) = nullptr;
};

}  // namespace fenmor::testing
