#include "frame_services/diagnostics/crash_reporter.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>
#include <cstdlib>
#include <exception>
#include <vector>

#include "frame_services/diagnostics/diagnostic_event_log.h"

namespace fenmor {

namespace {

// Both are touched on the UI thread only (other threads post to it first), so
// they need no lock.
CrashReporter* installedReporter = nullptr;
std::vector<DiagnosticEventCode>& earlyErrors() {
    static std::vector<DiagnosticEventCode> codes;
    return codes;
}

QtMessageHandler previousMessageHandler = nullptr;
std::terminate_handler previousTerminateHandler = nullptr;
bool hooksInstalled = false;

// Set while a hook records, so a message raised by the recording itself is not
// captured again.
thread_local bool capturing = false;

bool onUiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || application->thread() == QThread::currentThread();
}

// The log writes on a thread of its own: what the process's last moments
// recorded is waited for on the UI thread (elsewhere it was only posted).
void flushInstalled() noexcept {
    if (installedReporter && onUiThread()) installedReporter->flush();
}

void forwardMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousMessageHandler) {
        previousMessageHandler(type, context, message);
    }
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type != QtCriticalMsg && type != QtFatalMsg) || capturing) {
        forwardMessage(type, context, message);
        return;
    }
    // A framework error: recorded as its code only; its text is not printed or kept.
    captureUnhandled(DiagnosticEventCode::uiFrameworkError);
    // A fatal one ends the process when this returns.
    if (type == QtFatalMsg) flushInstalled();
}

[[noreturn]] void handleTerminate() {
    captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
    flushInstalled();
    if (previousTerminateHandler) previousTerminateHandler();
    std::abort();
}

}  // namespace

void CrashReporter::capture(DiagnosticEventCode code) const noexcept { recordDiagnosticEvent(log_, code); }

void CrashReporter::flush() const noexcept {
    if (log_) log_->flush();
}

void CrashReporter::install(CrashReporter* reporter) {
    installedReporter = reporter;
    if (!reporter) return;
    std::vector<DiagnosticEventCode> pending;
    pending.swap(earlyErrors());
    for (const DiagnosticEventCode code : pending) reporter->capture(code);
}

void CrashReporter::uninstall() { installedReporter = nullptr; }

CrashReporter* CrashReporter::installed() { return installedReporter; }

void captureUnhandled(DiagnosticEventCode code) noexcept {
    if (capturing) return;
    capturing = true;
    try {
        if (!onUiThread()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [code] { captureUnhandled(code); }, Qt::QueuedConnection);
        } else if (installedReporter) {
            installedReporter->capture(code);
        } else if (earlyErrors().size() < static_cast<std::size_t>(CrashReporter::kEarlyErrorLimit)) {
            earlyErrors().push_back(code);
        }
    } catch (...) {
        // Nothing may escape a hook.
    }
    capturing = false;
}

void installErrorHooks() {
    if (hooksInstalled) return;
    hooksInstalled = true;
    previousMessageHandler = qInstallMessageHandler(handleMessage);
    previousTerminateHandler = std::set_terminate(handleTerminate);
}

void removeErrorHooks() {
    if (!hooksInstalled) return;
    hooksInstalled = false;
    qInstallMessageHandler(previousMessageHandler);
    std::set_terminate(previousTerminateHandler);
    previousMessageHandler = nullptr;
    previousTerminateHandler = nullptr;
}

}  // namespace fenmor
