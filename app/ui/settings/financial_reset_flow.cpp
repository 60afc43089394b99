/*
 * Drives an erase or a period deletion as a chain of prompts, where the answer to one prompt calls
 * the method that asks the next. The shared state is run_: it is set at the start, checked by each
 * continuation and cleared at the end, so its presence is also what makes the flow busy. Most
 * continuations go through step(), which drops stale answers and turns exceptions into a failed
 * run. The two that follow a deletion do their own checks, because their work has to be reported
 * differently. The verification model runs one asynchronous check at a time and reports through
 * signals.
 */
#include "ui/settings/financial_reset_flow.h"

#include <QDebug>
#include <QFuture>
#include <exception>

#include "core/display_text.h"
#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "core/thread_handoff.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "sync/sync_service.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

// The error's own text for the debug console. C++ keeps no stack trace with
// an exception, so the line ends with the error.
QString describe(const std::exception_ptr& error) {
    // An exception_ptr can only be examined by throwing it again. A null pointer, or a thrown
    // object that is not a std::exception, falls through to the fixed text at the end.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

}  // namespace

// One run, from the tap to its last message. A continuation that belongs to
// a run that has ended (or to another run) finds it gone and does nothing.
struct FinancialResetFlow::Run {
    std::shared_ptr<FinancialResetPrompts> prompts;
    std::optional<SecurityService> security;  // made once the run has started
};

FinancialResetFlow::FinancialResetFlow(UiLedger repository, DiagnosticEventLog* eventLog,
                                       std::function<SecurityService()> security, QObject* parent)
    : QObject(parent), repository_(repository), eventLog_(eventLog), security_(std::move(security)) {}

FinancialResetFlow::~FinancialResetFlow() = default;

// The return type is deduced from the body, so this definition has to stand above the methods that
// call step().
template <class F>
auto FinancialResetFlow::step(F body) {
    // The run is held weakly because the prompts store these closures and the run owns the
    // prompts; a strong pointer would close a cycle and keep an ended run alive.
    return [this, run = std::weak_ptr<Run>(run_), body = std::move(body)](auto&&... args) mutable {
        const std::shared_ptr<Run> current = run.lock();
        // If run A has ended and run B has begun, a late answer to A stops here instead of moving
        // B forward. A flow that was destroyed released its run too, so the empty pointer is
        // tested before run_ is read.
        if (!current || current != run_) return;
        if (!current->prompts->stillShown()) {
            // The page went away: the run is simply dropped.
            run_.reset();
            emit busyChanged(false);
            return;
        }
        // The local pointer keeps the run and its prompts alive through the body, even when the
        // body calls finish(). A failed future throws from result() inside the body, so it arrives
        // here as well and does not escape into the dialog code that delivered the answer.
        try {
            body(std::forward<decltype(args)>(args)...);
        } catch (...) {
            fail(std::current_exception());
        }
    };
}

void FinancialResetFlow::start(std::shared_ptr<FinancialResetPrompts> prompts) {
    // A second tap during a run changes nothing: the prompts passed in are released and no signal
    // is sent.
    if (run_ || !prompts) return;
    run_ = std::make_shared<Run>(Run{std::move(prompts), std::nullopt});
    emit busyChanged(true);
    try {
        // Made after run_ is set and inside the try, so a factory that throws ends the run through
        // fail() and busyChanged(false) still follows. An empty factory gives a default
        // SecurityService.
        run_->security.emplace(security_ ? security_() : SecurityService());
        checkPin();
    } catch (...) {
        fail(std::current_exception());
    }
}

void FinancialResetFlow::checkPin() {
    auto answered = step([this](QFuture<bool> answer) {
        if (answer.result()) {
            chooseScope();
            return;
        }
        // An empty answer and false both differ from true, so dismissing the question ends the run
        // just as declining does.
        run_->prompts->askToSetPin(step([this](std::optional<bool> setPin) {
            if (setPin != true) {
                finish();
                return;
            }
            // The reset does not resume: the user taps the tile again.
            run_->prompts->openSecuritySettings(step([this] { finish(); }));
        }));
    });
    // The handler takes the QFuture rather than a bool. With a bool, a failed lookup would skip
    // the handler and leave the run busy; this way result() throws inside the step. Passing this
    // as context runs the handler on the flow's thread.
    run_->security->isEnabled().then(this, [answered](QFuture<bool> answer) mutable { answered(answer); });
}

void FinancialResetFlow::chooseScope() {
    run_->prompts->chooseScope(step([this](std::optional<QString> scope) {
        // An empty optional equals neither constant, so a dismissed dialog takes the last branch.
        if (scope == kResetScopeAll) {
            warn();
        } else if (scope == kResetScopeRange) {
            pickRange();
        } else {
            finish();
        }
    }));
}

void FinancialResetFlow::warn() {
    // With no sync service the count is 0 and the warning leaves out its paragraph on other
    // devices.
    const qint64 trusted = sync_ ? sync_->peers().trustedPeerCount() : 0;
    run_->prompts->warn(warningText(texts(), trusted), step([this](std::optional<bool> go) {
                            if (go == true) {
                                confirmReset();
                            } else {
                                finish();
                            }
                        }));
}

void FinancialResetFlow::confirmReset() {
    // A saved backup leads back to this same question, so erasing still takes an explicit "delete"
    // afterwards. The user may back up several times before choosing.
    run_->prompts->confirmReset(step([this](std::optional<QString> choice) {
        if (choice == kResetChoiceDelete) {
            verifyThenReset();
        } else if (choice == kResetChoiceBackup) {
            run_->prompts->backUp(step([this](bool saved) {
                // Only a saved backup brings the question back.
                if (saved) {
                    confirmReset();
                } else {
                    finish();
                }
            }));
        } else {
            finish();
        }
    }));
}

void FinancialResetFlow::verifyThenReset() {
    // start() filled security before the first prompt, so the optional holds a value at this
    // point.
    run_->prompts->verify(*run_->security, FinancialDeletion::all, step([this](std::optional<bool> passed) {
        if (passed == true) {
            executeReset();
        } else {
            finish();
        }
    }));
}

void FinancialResetFlow::executeReset() {
    run_->prompts->showProgress(
        FinancialDeletion::all, step([this] {
            // The continuation is not wrapped in step(), which would drop the run on a closed page
            // before the diagnostic event is recorded. It repeats the check for a current run and
            // asks about the page only around the parts that show something.
            repository_.resetFinancialDataOnWorker().then(
                this, [this, run = std::weak_ptr<Run>(run_)](QFuture<FinancialResetResult> done) {
                    const std::shared_ptr<Run> current = run.lock();
                    if (!current || current != run_) return;
                    FinancialResetResult result;
                    try {
                        // A failure on the worker is thrown again here. It is handled apart from
                        // the success path, so no reset event is recorded for it.
                        result = done.result();
                    } catch (...) {
                        qDebug().noquote() << QStringLiteral("Atomic financial reset failed: ") +
                                                  describe(std::current_exception()) + QLatin1Char('\n');
                        if (current->prompts->stillShown()) {
                            current->prompts->closeProgress();
                            current->prompts->snack(texts().resetFailed());
                        }
                        finish();
                        return;
                    }
                    // An unhealthy report is not a failed reset: the issues are logged, the event
                    // is still recorded, and resetOutcomeText picks the text that asks for
                    // attention.
                    if (!result.report.isHealthy()) {
                        qDebug().noquote() << QStringLiteral("Reset integrity issues: ") +
                                                  result.report.issues.join(QStringLiteral(", "));
                    }
                    // The ledger is erased whether or not the page is still shown.
                    recordDiagnosticEvent(eventLog_, DiagnosticEventCode::financialReset);
                    if (current->prompts->stillShown()) {
                        current->prompts->closeProgress();
                        current->prompts->snack(resetOutcomeText(texts(), result));
                    }
                    finish();
                });
        }));
}

void FinancialResetFlow::pickRange() {
    run_->prompts->pickRange(step([this](std::optional<ui::DayRange> range) {
        if (!range) {
            finish();
            return;
        }
        previewRange(*range);
    }));
}

void FinancialResetFlow::previewRange(const ui::DayRange& range) {
    // Over a wide period the preview reads a large part of the ledger, so it
    // runs on the thread pool; the date dialog shows the wait meanwhile.
    QFuture<FinancialRangeDeletePreview> reading =
        rangePreview_ ? rangePreview_(range.start(), range.end())
                      : repository_->previewFinancialRangeAsync(range.start(), range.end());
    // The range is captured by value, since the reference belongs to a caller that has returned by
    // the time the preview arrives. Calling result() inside the step sends a failed read to
    // fail().
    auto answered =
        step([this, range](QFuture<FinancialRangeDeletePreview> done) { showPreview(range, done.result()); });
    reading.then(this, handedOver([this, run = std::weak_ptr<Run>(run_),
                                   answered](QFuture<FinancialRangeDeletePreview> done) mutable {
                     // The busy dialog goes whatever comes next, even when the run is dropped.
                     if (const std::shared_ptr<Run> current = run.lock(); current && current == run_) {
                         // This has to come before the step below, which may open the next dialog
                         // or, on a closed page, drop the run that holds these prompts.
                         current->prompts->closeRangePicker();
                     }
                     answered(done);
                 }));
}

void FinancialResetFlow::showPreview(const ui::DayRange& range, const FinancialRangeDeletePreview& preview) {
    // Emptiness is tested first, so a period with 0 entries gets the "no entries" message even if
    // a block reason is set.
    if (preview.entryCount == 0) {
        run_->prompts->message(texts().rangeNoEntries(), step([this] { finish(); }));
        return;
    }
    if (preview.blockReason) {
        run_->prompts->message(blockText(texts(), *preview.blockReason), step([this] { finish(); }));
        return;
    }
    run_->prompts->confirmRange(texts().rangeConfirm(DisplayText::count(preview.entryCount)),
                                step([this, range](std::optional<bool> go) {
                                    if (go == true) {
                                        verifyThenDeleteRange(range);
                                    } else {
                                        finish();
                                    }
                                }));
}

void FinancialResetFlow::verifyThenDeleteRange(const ui::DayRange& range) {
    run_->prompts->verify(*run_->security, FinancialDeletion::range, step([this, range](std::optional<bool> passed) {
        if (passed == true) {
            executeRangeDelete(range);
        } else {
            finish();
        }
    }));
}

void FinancialResetFlow::executeRangeDelete(const ui::DayRange& range) {
    run_->prompts->showProgress(
        FinancialDeletion::range, step([this, range] {
            repository_.deleteFinancialRangeOnWorker(range.start(), range.end())
                .then(this, [this, run = std::weak_ptr<Run>(run_)](QFuture<FinancialRangeDeleteResult> done) {
                    const std::shared_ptr<Run> current = run.lock();
                    if (!current || current != run_) return;
                    // The deletion has already run by now; without a page there is nobody to tell,
                    // so only the run is ended.
                    if (!current->prompts->stillShown()) {
                        finish();
                        return;
                    }
                    current->prompts->closeProgress();
                    // Built while the run is still current, because step() ties the closure to
                    // run_. Both failure messages use it, so the run stays busy until the message
                    // is closed, whereas success ends it right after the snack bar.
                    auto closed = step([this] { finish(); });
                    try {
                        const FinancialRangeDeleteResult result = done.result();
                        current->prompts->snack(rangeOutcomeText(texts(), result));
                        finish();
                    } catch (const FinancialRangeDeleteException& blocked) {
                        // A block the repository found only inside the deletion.
                        current->prompts->message(blockText(texts(), blocked.reason), closed);
                    } catch (...) {
                        qDebug().noquote() << QStringLiteral("Financial range deletion failed: ") +
                                                  describe(std::current_exception()) + QLatin1Char('\n');
                        current->prompts->message(texts().rangeFailed(), closed);
                    }
                });
        }));
}

void FinancialResetFlow::fail(const std::exception_ptr& error) {
    qDebug().noquote() << QStringLiteral("Financial reset failed: ") + describe(error) + QLatin1Char('\n');
    const std::shared_ptr<Run> current = run_;
    if (current && current->prompts->stillShown()) {
        // Showing the message may itself throw. That is swallowed so finish() is still reached and
        // the flow does not stay busy.
        try {
            current->prompts->snack(texts().resetFailed());
        } catch (...) {
        }
    }
    finish();
}

void FinancialResetFlow::finish() {
    // A repeated call does nothing, so busyChanged(false) is sent once per run. The run is cleared
    // before the signal, so a slot that reads isBusy() or calls start() finds the flow free.
    if (!run_) return;
    run_.reset();
    emit busyChanged(false);
}

QString FinancialResetFlow::warningText(const AppLocalizations& t, qint64 trustedDevices) {
    QString text = t.resetWarning();
    // The number itself is not shown: 0 gives the warning alone, while 1 and 5 both add the same
    // paragraph.
    if (trustedDevices >= 1) text += QStringLiteral("\n\n") + t.resetOtherDevices();
    return text;
}

QString FinancialResetFlow::resetOutcomeText(const AppLocalizations& t, const FinancialResetResult& result) {
    // Health outranks attachments: an unhealthy report with attachments left behind gives only the
    // attention text.
    if (!result.report.isHealthy()) return t.resetNeedsAttention();
    return result.attachmentsCleaned ? t.resetSucceeded() : t.resetAttachmentsLeft();
}

QString FinancialResetFlow::rangeOutcomeText(const AppLocalizations& t, const FinancialRangeDeleteResult& result) {
    if (!result.report.isHealthy()) return t.resetNeedsAttention();
    // The count appears only when the attachments were cleaned: 12 deleted entries then read as
    // 12, otherwise the text about leftover attachments replaces it.
    return result.attachmentsCleaned ? t.rangeDeleted(DisplayText::count(result.deletedCount))
                                     : t.resetAttachmentsLeft();
}

QString FinancialResetFlow::blockText(const AppLocalizations& t, FinancialRangeBlockReason reason) {
    switch (reason) {
        case FinancialRangeBlockReason::linkedBalance: return t.rangeBlockedBalance();
        case FinancialRangeBlockReason::linkedLoan: return t.rangeBlockedLoan();
    }
    return t.rangeBlockedBalance();
}

// ---- the verification dialog ----------------------------------------------------

ResetVerificationModel::ResetVerificationModel(SecurityService security, QObject* parent)
    : QObject(parent), security_(std::move(security)) {}

void ResetVerificationModel::load() {
    security_.biometricsEnabled().then(this, [this](QFuture<bool> answer) {
        bool on = false;
        try {
            // If the switch cannot be read, biometrics stay off and the PIN remains the way
            // through.
            on = answer.result();
        } catch (...) {
            on = false;
        }
        biometrics_ = on;
        emit changed();
    });
}

void ResetVerificationModel::begin() {
    // The old error is cleared together with setting the flag, so one changed() shows the busy
    // state without the previous message.
    verifying_ = true;
    error_.clear();
    emit changed();
}

void ResetVerificationModel::end(const QString& error) {
    verifying_ = false;
    error_ = error;
    emit changed();
}

void ResetVerificationModel::checkPin(const QString& pin) {
    if (verifying_) return;
    begin();
    QFuture<bool> check;
    try {
        // The call may throw before it returns a future. Without end() here verifying_ would stay
        // true and both checks would be ignored from then on.
        check = security_.verifyPin(pin);
    } catch (...) {
        end(texts().operationFailed());
        return;
    }
    check.then(this, [this](QFuture<bool> answer) {
        bool passed = false;
        try {
            passed = answer.result();
        } catch (...) {
            end(texts().operationFailed());
            return;
        }
        if (passed) {
            // No changed() is sent on success. A slot on verified() may close the dialog that owns
            // this model, so nothing touches the model after the signal.
            verifying_ = false;
            emit verified();
            return;
        }
        end(texts().resetIncorrectPin());
    });
}

void ResetVerificationModel::checkBiometrics() {
    if (verifying_) return;
    begin();
    QFuture<bool> check;
    try {
        check = security_.authenticateBiometrically(texts().resetConfirmBiometrics());
    } catch (...) {
        end(texts().operationFailed());
        return;
    }
    check.then(this, [this](QFuture<bool> answer) {
        bool passed = false;
        try {
            passed = answer.result();
        } catch (...) {
            // A prompt that fails counts as one that was refused; both end in the same text below.
            passed = false;
        }
        if (passed) {
            verifying_ = false;
            emit verified();
            return;
        }
        end(texts().operationFailed());
    });
}

// ---- the date dialog ----------------------------------------------------------------

std::optional<ui::DayRange> RangePickerState::range() const {
    // The check guarantees both days before they are dereferenced. The same day twice gives a
    // one-day period; a first day of the 6th with a last day of the 5th gives none.
    if (!canContinue()) return std::nullopt;
    return ui::DayRange{*first, *last};
}

}  // namespace fenmor
