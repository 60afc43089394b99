#include "ui/kit/date_picker_sheet.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyleHints>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "ui/kit/kit_style.h"
#include "ui/kit/kit_theme.h"

namespace fenmor::ui {

namespace {

QString defaultDayText(QDate day) { return QLocale().toString(day, QLocale::ShortFormat); }

QDate clampToRange(QDate day) {
    if (!day.isValid()) return firstPickableDate();
    return qBound(firstPickableDate(), day, lastPickableDate());
}

struct SheetParts {
    QCalendarWidget* calendar;
    QLabel* summary;
    QPushButton* cancel;
    QPushButton* confirm;
};

// Title, chosen-day line, calendar and the two buttons, shared by both pickers.
SheetParts buildSheet(QWidget* sheet, const QString& title, const QString& cancelLabel,
                      const QString& confirmLabel, QDate start) {
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 4, 24, 16);
    column->setSpacing(8);
    auto* heading = new QLabel(title, sheet);
    heading->setObjectName(QStringLiteral("date-picker-title"));
    heading->setVisible(!title.isEmpty());
    column->addWidget(heading);
    auto* summary = new QLabel(sheet);
    summary->setObjectName(QStringLiteral("date-picker-summary"));
    QFont summaryFont = summary->font();
    summaryFont.setPixelSize(24);
    summary->setFont(summaryFont);
    column->addWidget(summary);

    auto* calendar = new QCalendarWidget(sheet);
    calendar->setDateRange(firstPickableDate(), lastPickableDate());
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setSelectedDate(start);
    calendar->setCurrentPage(start.year(), start.month());
    calendar->setMinimumHeight(260);
    detail::styleSelection(calendar);
    // No weekend colouring: which days are the weekend differs between the
    // application's two languages and the calendar would only guess.
    const QTextCharFormat plain = calendar->weekdayTextFormat(Qt::Monday);
    calendar->setWeekdayTextFormat(Qt::Saturday, plain);
    calendar->setWeekdayTextFormat(Qt::Sunday, plain);
    column->addWidget(calendar, 1);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    auto* cancel = new QPushButton(cancelLabel, sheet);
    detail::styleTextButton(cancel);
    auto* confirm = new QPushButton(confirmLabel, sheet);
    detail::styleFilledButton(confirm);
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addLayout(row);
    sheet->setFocusProxy(calendar);
    return {calendar, summary, cancel, confirm};
}

}  // namespace

QDate firstPickableDate() { return QDate(2000, 1, 1); }
QDate lastPickableDate() { return QDate(2100, 1, 1); }

QDate pickerStartDate(std::optional<UtcTime> value, QDate today) {
    return clampToRange(value ? LocalCalendar::dateOf(*value) : today);
}

// ---- single day ----

DatePickerSheet::DatePickerSheet(const DatePickerOptions& config, QDate today, QWidget* parent)
    : QWidget(parent), dayText_(config.dayText ? config.dayText : defaultDayText) {
    detail::setKey(this, config.objectName, "date-picker");
    const SheetParts parts =
        buildSheet(this, config.title, config.cancelLabel, config.confirmLabel, pickerStartDate(config.initial, today));
    calendar_ = parts.calendar;
    summary_ = parts.summary;
    cancel_ = parts.cancel;
    confirm_ = parts.confirm;
    detail::setKey(cancel_, config.cancelObjectName, "date-picker-cancel");
    detail::setKey(confirm_, config.confirmObjectName, "date-picker-confirm");

    connect(calendar_, &QCalendarWidget::selectionChanged, this, &DatePickerSheet::refreshSummary);
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate day) { emit picked(clampToRange(day)); });
    connect(confirm_, &QPushButton::clicked, this, [this] { emit picked(selectedDate()); });
    connect(cancel_, &QPushButton::clicked, this, &DatePickerSheet::cancelled);
    refreshSummary();
}

QDate DatePickerSheet::selectedDate() const { return clampToRange(calendar_->selectedDate()); }

void DatePickerSheet::refreshSummary() { summary_->setText(dayText_(selectedDate())); }

Route<UtcTime> showDatePicker(Navigator& navigator, const Clock& clock, const DatePickerOptions& config,
                              std::function<void(std::optional<UtcTime>)> onResult) {
    auto* sheet = new DatePickerSheet(config, LocalCalendar::dateOf(clock.now()));
    auto route = navigator.showSheet<UtcTime>(sheet, SheetOptions{}, std::move(onResult));
    QObject::connect(sheet, &DatePickerSheet::picked, sheet,
                     [route](QDate day) { route.finish(LocalCalendar::startOfDay(day)); });
    QObject::connect(sheet, &DatePickerSheet::cancelled, sheet, [route] { route.dismiss(); });
    return route;
}

// ---- range ----

DateRangePickerSheet::DateRangePickerSheet(const DateRangePickerOptions& config, QDate today, QWidget* parent)
    : QWidget(parent), dayText_(config.dayText ? config.dayText : defaultDayText) {
    detail::setKey(this, config.objectName, "date-range-picker");
    QDate start = clampToRange(today);
    if (config.initial && config.initial->first.isValid()) {
        first_ = clampToRange(config.initial->first);
        last_ = config.initial->last.isValid() ? qMax(first_, clampToRange(config.initial->last)) : first_;
        start = first_;
    }
    const SheetParts parts = buildSheet(this, config.title, config.cancelLabel, config.confirmLabel, start);
    calendar_ = parts.calendar;
    summary_ = parts.summary;
    cancel_ = parts.cancel;
    confirm_ = parts.confirm;
    detail::setKey(cancel_, config.cancelObjectName, "date-range-picker-cancel");
    detail::setKey(confirm_, config.confirmObjectName, "date-range-picker-confirm");

    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate day) {
        lastClicked_ = day;
        lastClickedAt_ = QDateTime::currentMSecsSinceEpoch();
        chooseDay(day);
    });
    // A double click sends the click first and then the activation; only Enter
    // on its own chooses the day again.
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate day) {
        const bool partOfDoubleClick =
            day == lastClicked_ &&
            QDateTime::currentMSecsSinceEpoch() - lastClickedAt_ <= QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (!partOfDoubleClick) chooseDay(day);
    });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (const auto chosen = range()) emit picked(*chosen);
    });
    connect(cancel_, &QPushButton::clicked, this, &DateRangePickerSheet::cancelled);
    refresh();
}

void DateRangePickerSheet::chooseDay(QDate day) {
    day = clampToRange(day);
    if (!first_.isValid() || last_.isValid() || day < first_) {
        first_ = day;
        last_ = QDate();
    } else {
        last_ = day;
    }
    refresh();
}

std::optional<DayRange> DateRangePickerSheet::range() const {
    if (!first_.isValid()) return std::nullopt;
    return DayRange{first_, last_.isValid() ? last_ : first_};
}

void DateRangePickerSheet::refresh() {
    calendar_->setDateTextFormat(QDate(), QTextCharFormat());
    if (first_.isValid()) {
        QTextCharFormat inRange;
        inRange.setBackground(KitTheme::current().primaryContainer);
        inRange.setForeground(KitTheme::current().onPrimaryContainer);
        const QDate last = last_.isValid() ? last_ : first_;
        for (QDate d = first_; d <= last; d = d.addDays(1)) calendar_->setDateTextFormat(d, inRange);
        QTextCharFormat edge = inRange;
        edge.setBackground(KitTheme::current().primary);
        edge.setForeground(KitTheme::current().onPrimary);
        calendar_->setDateTextFormat(first_, edge);
        calendar_->setDateTextFormat(last, edge);
    }
    if (!first_.isValid()) {
        summary_->setText(QStringLiteral("–"));
    } else if (!last_.isValid() || last_ == first_) {
        summary_->setText(dayText_(first_));
    } else {
        summary_->setText(dayText_(first_) + QStringLiteral(" – ") + dayText_(last_));
    }
    confirm_->setEnabled(first_.isValid());
}

Route<DayRange> showDateRangePicker(Navigator& navigator, const Clock& clock, const DateRangePickerOptions& config,
                                    std::function<void(std::optional<DayRange>)> onResult) {
    auto* sheet = new DateRangePickerSheet(config, LocalCalendar::dateOf(clock.now()));
    auto route = navigator.showSheet<DayRange>(sheet, SheetOptions{}, std::move(onResult));
    QObject::connect(sheet, &DateRangePickerSheet::picked, sheet, [route](const DayRange& range) { route.finish(range); });
    QObject::connect(sheet, &DateRangePickerSheet::cancelled, sheet, [route] { route.dismiss(); });
    return route;
}

}  // namespace fenmor::ui
