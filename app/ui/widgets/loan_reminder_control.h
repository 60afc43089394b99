#pragma once
// The drop-down in a loan's sheet that chooses how many days before the due
// date the loan's reminder comes: none, on the day, 1, 3 or 7 days before, or
// a custom number of days (0 to 365 in any of the digits TypedNumber reads,
// stored as typed after trimming, in Western digits). The
// stored value is read once when the control is made; afterwards only the
// control changes it. A change is written at once and the notification
// service recomputes its reminders (in the application off the UI thread);
// until they are in the drop-down shows the choice, disabled.

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "ui/app_services.h"

class QComboBox;
class QLabel;

namespace fenmor {

class AppProviders;

class LoanReminderControl : public QWidget {
    Q_OBJECT
public:
    LoanReminderControl(const AppServices& services, const QString& loanId, QWidget* parent = nullptr);
    ~LoanReminderControl() override;

    const QString& loanId() const { return loanId_; }
    // None until the stored value has been read.
    const std::optional<QString>& value() const { return value_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString>& errorText() const { return error_; }

    // A choice of the drop-down, by its value ("none", "0", "1", "3", "7" or "custom").
    void choose(const QString& choice);

    QComboBox* dropDown() const { return box_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void load();
    void askCustom();
    void store(const QString& value);
    // The end of a change: the value stored and refreshed, or none after a failure.
    void finish(const std::optional<QString>& stored);
    void refresh();

    AppServices services_;
    QString loanId_;
    std::unique_ptr<AppProviders> ownProviders_;
    AppProviders* providers_ = nullptr;
    std::optional<QString> value_;
    bool busy_ = false;
    // The choice being stored while busy, shown in place of the value.
    std::optional<QString> pending_;
    std::optional<QString> error_;
    QLabel* label_ = nullptr;
    QComboBox* box_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace fenmor
