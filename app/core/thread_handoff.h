#pragma once
// Work handed to another thread through Qt (a QThreadPool job, a queued call)
// is ordered by locks inside Qt's library: what the maker wrote before it
// handed the work over, the thread that runs it sees. Debian's Qt is not
// built with ThreadSanitizer, so in the ThreadSanitizer build (FENMOR_TSAN,
// scripts/tsan.sh) that order is invisible, and every capture of the work
// looks like a race between its maker and the thread that runs it. These
// mark the order where the work is made and where it runs; in every other
// build they are nothing, and `handedOver(work)` is `work` itself.
//
//   pool.start(handedOver([this, job = std::move(job)] { ... }));
//
// For work whose end a thread waits for through Qt (QThreadPool::waitForDone),
// `handedOver(work, place)` also marks the end at `place`, and
// `waitedFor(place)`, called after the wait, takes what the work wrote. The
// jobs that answer through a future (runOnWorker, the sync worker's) mark
// theirs at `finishedJobs`, which those who hear of a future's end through Qt
// (ui::whenDone, a test's wait) take: the result the job stored in its
// future, or the exception, is then theirs.

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace fenmor {

inline const char finishedJobs = 0;

#if defined(__SANITIZE_THREAD__)

namespace handoff_detail {

// The side of the maker: released after each copy or move of the work (the
// last one before Qt takes it over). The side of whichever thread runs it,
// copies it or lets it go: acquired first.
class Token {
public:
    explicit Token(const void* end) : end_(end) { __tsan_release(this); }
    Token(const Token& other) : end_((acquire(other), other.end_)) { __tsan_release(this); }
    Token& operator=(const Token&) = delete;
    ~Token() { __tsan_acquire(this); }

    // Before the work runs; the returned guard marks its end here, for the
    // thread that lets the work go (Qt may drop its last reference to a
    // queued call on the thread that queued it), and at `end`.
    struct Ended {
        Token* token;
        const void* end;
        ~Ended() {
            __tsan_release(token);
            if (end) __tsan_release(const_cast<void*>(end));
        }
    };
    Ended running() {
        __tsan_acquire(this);
        return Ended{this, end_};
    }
    // Before a copy or a move reads the work.
    static void acquire(const Token& other) { __tsan_acquire(const_cast<Token*>(&other)); }

private:
    const void* end_;
};

// The token comes first, so it is made before the work's copy and released
// after it. The call is in the classes below: the work's own call signature
// is kept where it has one, since Qt's futures and QtConcurrent read the
// argument types from it.
template <class Work>
class HandedWork {
public:
    HandedWork(Work work, const void* end) : token_(end), work_(std::move(work)) { __tsan_release(&token_); }
    HandedWork(const HandedWork& other) : token_(other.token_), work_(other.work_) { released(other); }
    HandedWork(HandedWork&& other) noexcept : token_(other.token_), work_(std::move(other.work_)) { released(other); }
    HandedWork& operator=(const HandedWork&) = delete;
    // Before the work's captures go, wherever that is.
    ~HandedWork() { __tsan_acquire(&token_); }

protected:
    template <class... Args>
    decltype(auto) run(Args&&... args) {
        const Token::Ended ended = token_.running();
        return work_(std::forward<Args>(args)...);
    }

private:
    // The copy is out, and the source was read (or moved from) here: both
    // are released, for the thread that runs this one and for the one that
    // lets the source go.
    void released(const HandedWork& source) {
        __tsan_release(&token_);
        __tsan_release(const_cast<Token*>(&source.token_));
    }

    Token token_;
    Work work_;
};

// The work's call operator as a plain signature, or void where it has none
// (a generic lambda).
template <class Call>
struct Signature {
    using type = void;
};
template <class Result, class Owner, class... Args>
struct Signature<Result (Owner::*)(Args...) const> {
    using type = Result(Args...);
};
template <class Result, class Owner, class... Args>
struct Signature<Result (Owner::*)(Args...)> {
    using type = Result(Args...);
};

template <class Work, class Call = void>
class Handed : public HandedWork<Work> {
public:
    using HandedWork<Work>::HandedWork;
    template <class... Args>
    decltype(auto) operator()(Args&&... args) {
        return this->run(std::forward<Args>(args)...);
    }
};

template <class Work, class Result, class... Args>
class Handed<Work, Result(Args...)> : public HandedWork<Work> {
public:
    using HandedWork<Work>::HandedWork;
    Result operator()(Args... args) { return this->run(std::forward<Args>(args)...); }
};

template <class Work>
auto callOf(int) -> decltype(&Work::operator());
template <class Work>
void callOf(...);

}  // namespace handoff_detail

template <class Work>
auto handedOver(Work work, const void* end = nullptr) {
    using Call = typename handoff_detail::Signature<decltype(handoff_detail::callOf<Work>(0))>::type;
    return handoff_detail::Handed<Work, Call>(std::move(work), end);
}

inline void waitedFor(const void* place) { __tsan_acquire(const_cast<void*>(place)); }

#else

template <class Work>
Work handedOver(Work work, const void* = nullptr) {
    return work;
}

inline void waitedFor(const void*) {}

#endif

}  // namespace fenmor
