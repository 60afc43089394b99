#pragma once
// Turns failures that nobody handled into diagnostic events. Only the code is
// recorded: the message and the stack of the failure are never stored.
//
// Three hooks feed `captureUnhandled`: Qt's message handler (critical and fatal
// framework messages become `uiFrameworkError`), `guarded` callbacks of the
// frame's own asynchronous work, and std::terminate as the last resort for an
// exception that escaped an event handler (both `uncaughtAsyncError`). Codes
// caught while no reporter is installed wait in a bounded process-wide queue
// and are replayed, in order, when one is installed.

#include <utility>

#include "frame_services/diagnostics/diagnostic_event.h"

namespace fenmor {

class DiagnosticEventLog;

class CrashReporter {
public:
    // At most this many codes wait for a reporter; later ones are dropped.
    static constexpr int kEarlyErrorLimit = 64;

    // `log` may be null: the reporter then records nothing.
    explicit CrashReporter(DiagnosticEventLog* log) : log_(log) {}

    // Records the code on the log; never fails.
    void capture(DiagnosticEventCode code) const noexcept;
    // Waits until what was captured is in the log's file: before the
    // process ends on a fatal error. Never fails.
    void flush() const noexcept;

    DiagnosticEventLog* log() const { return log_; }

    // Makes `reporter` the process-wide reporter (the caller keeps it alive
    // until `uninstall`) and replays the queued early codes through it.
    static void install(CrashReporter* reporter);
    // From now on captured codes wait in the queue again.
    static void uninstall();
    static CrashReporter* installed();

private:
    DiagnosticEventLog* log_;
};

// Hands an unhandled failure's code to the installed reporter, or queues it
// when none is installed. Callable from any thread: off the UI thread the code
// is passed to the UI thread first, where the log lives. Never fails.
void captureUnhandled(DiagnosticEventCode code) noexcept;

// Installs the message handler and the terminate handler; `removeErrorHooks`
// puts back the ones that were there before.
void installErrorHooks();
void removeErrorHooks();

// Wraps a callback of asynchronous work (a timer, a finished future, a queued
// call) so that an exception escaping it becomes `uncaughtAsyncError` instead
// of unwinding through the event loop.
template <typename F>
auto guarded(F function) {
    return [function = std::move(function)](auto&&... args) mutable noexcept {
        try {
            function(std::forward<decltype(args)>(args)...);
        } catch (...) {
            captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        }
    };
}

}  // namespace fenmor
