#pragma once
// Date and date-range pickers as bottom sheets over QCalendarWidget. Both offer
// the days from 1 January 2000 to 1 January 2100 and open on the given value
// or on today (kept inside that range). A picked day yields its local
// midnight through LocalCalendar::startOfDay (the first instant of the day:
// on a day without midnight, such as 2023-04-28 in Cairo, that is 01:00). A
// range's exclusive upper bound is the start of the day after its last day,
// never 24 hours after its first instant, since days around a clock change
// are 23 or 25 hours long. Every text comes from the caller; the chosen day
// is written in the date style of the settings unless the caller says how.
// The local today (from the clock, not the system) is marked in the accent.

#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "core/utc_time.h"
#include "ui/kit/navigator.h"

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace fenmor::ui {

// The weekday each picker's month starts its rows with: the application's
// "first day of week" setting, which the root application hands on here at
// start and on every change. The pickers open from then on, and the ones
// open at the time, follow it; Monday until it is set. The calendar would
// otherwise take the locale's week (Sunday in English, Saturday in Arabic).
void setPickerFirstDayOfWeek(Qt::DayOfWeek day);
Qt::DayOfWeek pickerFirstDayOfWeek();

// The days a picker offers.
QDate firstPickableDate();  // 2000-01-01
QDate lastPickableDate();   // 2100-01-01
// The day a picker opens on: the value's local day, else today, within the range.
QDate pickerStartDate(std::optional<UtcTime> value, QDate today);

struct DatePickerOptions {
    QString title{};
    QString cancelLabel{};
    QString confirmLabel{};
    std::optional<UtcTime> initial{};         // the field's current value; none opens on today
    std::function<QString(QDate)> dayText{};  // how the chosen day is written; DisplayText::date when empty
    QString objectName{};                     // "date-picker" when empty
    QString confirmObjectName{};              // "date-picker-confirm" when empty
    QString cancelObjectName{};               // "date-picker-cancel" when empty
};

// What both pickers are made of: the title, the line that writes what is
// chosen, the calendar in the kit's colours and the cancel and filled
// buttons. The title and that line stay on the reading side of the page when
// the direction changes.
class PickerSheet : public QWidget {
    Q_OBJECT
public:
    QCalendarWidget* calendar() const { return calendar_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    // The calendar opens on `start`.
    PickerSheet(const QString& title, const QString& cancelLabel, const QString& confirmLabel,
                const std::function<QString(QDate)>& dayText, QDate today, QDate start, QWidget* parent);
    // The sheet and its buttons named as the options name them, else `key`,
    // `key`-cancel and `key`-confirm.
    void setKeys(const QString& sheet, const QString& cancel, const QString& confirm, const QString& key);

    void changeEvent(QEvent* event) override;
    // Writes what is chosen again (and marks it on the calendar).
    virtual void refresh() = 0;

    std::function<QString(QDate)> dayText_;
    QDate today_;
    QCalendarWidget* calendar_;
    QLabel* heading_;
    QLabel* summary_;
    QPushButton* cancel_;
    QPushButton* confirm_;

private:
    void alignToReadingSide();
};

class DatePickerSheet : public PickerSheet {
    Q_OBJECT
public:
    DatePickerSheet(const DatePickerOptions& config, QDate today, QWidget* parent = nullptr);

    QDate selectedDate() const;

signals:
    // The filled button, or a double click or Enter on a day.
    void picked(QDate day);
    void cancelled();

private:
    void refresh() override;
};

// Yields the local midnight of the picked day, or none when the sheet closes
// without a pick. "Today" is the local day of the clock's time.
Route<UtcTime> showDatePicker(Navigator& navigator, const Clock& clock, const DatePickerOptions& config,
                              std::function<void(std::optional<UtcTime>)> onResult);

// Local days from `first` to `last`, both included.
struct DayRange {
    QDate first{};
    QDate last{};

    // Local midnight of the first day.
    UtcTime start() const { return LocalCalendar::startOfDay(first); }
    // The exclusive upper bound: the start of the day after the last one.
    UtcTime end() const { return LocalCalendar::startOfDay(last.addDays(1)); }
    bool operator==(const DayRange&) const = default;
};

struct DateRangePickerOptions {
    QString title{};
    QString cancelLabel{};
    QString confirmLabel{};
    std::optional<DayRange> initial{};        // none opens on today with nothing chosen
    std::function<QString(QDate)> dayText{};  // as for DatePickerOptions
    QString objectName{};                     // "date-range-picker" when empty
    QString confirmObjectName{};              // "date-range-picker-confirm" when empty
    QString cancelObjectName{};               // "date-range-picker-cancel" when empty
};

// The first click chooses the first day; the next click on the same or a later
// day chooses the last day, one on an earlier day starts again from it; a
// click after both are chosen starts a new range. The filled button confirms
// once a first day is chosen (a range of one day when no last day is), and
// Enter on a day, once both are chosen, confirms too.
class DateRangePickerSheet : public PickerSheet {
    Q_OBJECT
public:
    DateRangePickerSheet(const DateRangePickerOptions& config, QDate today, QWidget* parent = nullptr);

    // What a click on a day does (the calendar's clicks and Enter come here).
    void chooseDay(QDate day);
    std::optional<DayRange> range() const;

signals:
    void picked(fenmor::ui::DayRange range);
    void cancelled();

private:
    void refresh() override;

    QDate first_;
    QDate last_;
    QDate lastClicked_;
    qint64 lastClickedAt_ = 0;
};

Route<DayRange> showDateRangePicker(Navigator& navigator, const Clock& clock, const DateRangePickerOptions& config,
                                    std::function<void(std::optional<DayRange>)> onResult);

}  // namespace fenmor::ui
