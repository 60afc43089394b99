#pragma once
// The rules of the two destructive maintenance operations behind the settings
// page's "Reset Financial Data" tile, without widgets: erasing every financial
// record, and deleting the activity of a chosen period. Both need a stored
// app PIN and a fresh PIN (or biometric) check, and both run the repository
// work off the UI thread while a progress dialog that cannot be dismissed is
// up. The flow asks its questions through FinancialResetPrompts, which the
// tile answers with dialogs and tests answer from a script.
//
// After every answer the flow first asks whether its page is still shown;
// when it is not, it ends at once and changes nothing of its own.

#include <QDate>
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "frame_services/security/security_service.h"
#include "records/maintenance_results.h"
#include "repositories/ui_ledger.h"
#include "ui/kit/date_picker_sheet.h"

namespace fenmor {

class AppLocalizations;
class DiagnosticEventLog;
class SyncService;

// What the reset scope dialog yields.
inline const QString kResetScopeAll = QStringLiteral("all");
inline const QString kResetScopeRange = QStringLiteral("range");
// What the final confirmation yields.
inline const QString kResetChoiceBackup = QStringLiteral("backup");
inline const QString kResetChoiceDelete = QStringLiteral("delete");

// Which work a progress dialog stands for.
enum class FinancialDeletion { all, range };

class FinancialResetPrompts {
public:
    template <class T>
    using Answer = std::function<void(std::optional<T>)>;

    virtual ~FinancialResetPrompts() = default;

    // Whether the page that started the run is still shown.
    virtual bool stillShown() const = 0;

    // "Set an App PIN first…": true for "Set PIN".
    virtual void askToSetPin(Answer<bool> answer) = 0;
    // The app-lock settings page; `left` runs once the user has left it.
    virtual void openSecuritySettings(std::function<void()> left) = 0;
    // kResetScopeAll or kResetScopeRange; none when dismissed.
    virtual void chooseScope(Answer<QString> answer) = 0;
    // The warning before erasing everything, with its whole text.
    virtual void warn(const QString& text, Answer<bool> answer) = 0;
    // kResetChoiceBackup or kResetChoiceDelete; none on "Cancel" or dismissed.
    virtual void confirmReset(Answer<QString> answer) = 0;
    // The backup export flow: true once a backup was saved.
    virtual void backUp(std::function<void(bool saved)> done) = 0;
    // The PIN or biometric check against `security`: true when it passed,
    // false on "Cancel", none when dismissed.
    // `work` says what is about to be deleted, so the dialog can name it.
    virtual void verify(const SecurityService& security, FinancialDeletion work, Answer<bool> answer) = 0;
    // The progress dialog that cannot be dismissed; `painted` runs once it
    // is on screen, and the flow starts the work then.
    virtual void showProgress(FinancialDeletion work, std::function<void()> painted) = 0;
    virtual void closeProgress() = 0;
    virtual void snack(const QString& message) = 0;

    // The period's first and last day; none when cancelled. Once a period is
    // chosen the dialog stays up, busy and not dismissible, while the flow
    // reads what the period holds, until closeRangePicker.
    virtual void pickRange(Answer<ui::DayRange> answer) = 0;
    virtual void closeRangePicker() = 0;
    // The period's confirmation, with its whole text.
    virtual void confirmRange(const QString& text, Answer<bool> answer) = 0;
    // A message under the title "From date to date" with "Done"; `closed`
    // runs once it is closed.
    virtual void message(const QString& text, std::function<void()> closed) = 0;
};

class FinancialResetFlow : public QObject {
    Q_OBJECT
public:
    // `security` makes the run's own SecurityService at the start of each run.
    FinancialResetFlow(UiLedger repository, DiagnosticEventLog* eventLog, std::function<SecurityService()> security,
                       QObject* parent = nullptr);
    ~FinancialResetFlow() override;

    // What makes each later run's SecurityService.
    void setSecurity(std::function<SecurityService()> security) { security_ = std::move(security); }

    // How a run reads the chosen period's preview: the repository's
    // previewFinancialRangeAsync unless replaced (tests hold the answer back
    // to see the wait).
    using RangePreview = std::function<QFuture<FinancialRangeDeletePreview>(UtcTime from, UtcTime until)>;
    void setRangePreview(RangePreview preview) { rangePreview_ = std::move(preview); }

    // Where the warning counts the trusted devices; none counts none.
    void setSyncService(const SyncService* sync) { sync_ = sync; }

    // A tap on the tile: ignored while a run is going on.
    void start(std::shared_ptr<FinancialResetPrompts> prompts);
    bool isBusy() const { return run_ != nullptr; }

    // The texts the flow shows.
    static QString warningText(const AppLocalizations& texts, qint64 trustedDevices);
    static QString resetOutcomeText(const AppLocalizations& texts, const FinancialResetResult& result);
    static QString rangeOutcomeText(const AppLocalizations& texts, const FinancialRangeDeleteResult& result);
    static QString blockText(const AppLocalizations& texts, FinancialRangeBlockReason reason);

signals:
    void busyChanged(bool busy);

private:
    struct Run;

    // The steps, each after the answer of the one before it.
    void checkPin();
    void chooseScope();
    void warn();
    void confirmReset();
    void verifyThenReset();
    void executeReset();
    void pickRange();
    void previewRange(const ui::DayRange& range);
    void showPreview(const ui::DayRange& range, const FinancialRangeDeletePreview& preview);
    void verifyThenDeleteRange(const ui::DayRange& range);
    void executeRangeDelete(const ui::DayRange& range);

    // Wraps a continuation of the run: it runs only while this run is the
    // current one and the page is still shown (else the run is dropped), and
    // an exception thrown in it ends the run with the failure message.
    template <class F>
    auto step(F body);
    void fail(const std::exception_ptr& error);
    void finish();

    UiLedger repository_;
    DiagnosticEventLog* eventLog_;
    std::function<SecurityService()> security_;
    RangePreview rangePreview_;
    const SyncService* sync_ = nullptr;
    std::shared_ptr<Run> run_;
};

// The verification dialog's rules: one PIN or biometric check at a time, its
// error text, and whether the biometric button shows.
class ResetVerificationModel : public QObject {
    Q_OBJECT
public:
    explicit ResetVerificationModel(SecurityService security, QObject* parent = nullptr);

    // Reads the biometric switch once.
    void load();

    bool biometrics() const { return biometrics_; }
    bool isVerifying() const { return verifying_; }
    QString error() const { return error_; }

    // Ignored while a check runs. A wrong PIN (the empty one too) gives
    // "Incorrect PIN", a failing store "Operation failed".
    void checkPin(const QString& pin);
    // A refused or failing prompt gives "Operation failed".
    void checkBiometrics();

signals:
    void changed();
    void verified();

private:
    void begin();
    void end(const QString& error);

    SecurityService security_;
    bool biometrics_ = false;
    bool verifying_ = false;
    QString error_;
};

// The date dialog's rules: "Continue" needs both days, the first not after
// the last; the days a calendar opens on.
struct RangePickerState {
    std::optional<QDate> first{};
    std::optional<QDate> last{};

    bool canContinue() const { return first && last && *first <= *last; }
    std::optional<ui::DayRange> range() const;
    QDate firstStart(QDate today) const { return first.value_or(today); }
    QDate lastStart(QDate today) const { return last ? *last : first.value_or(today); }
};

}  // namespace fenmor
