#include "ui/kit/date_picker_sheet.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTime>
#include <QHBoxLayout>
#include <QItemDelegate>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleHints>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "core/display_settings.h"
#include "core/display_text.h"
#include "core/money.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_style.h"
#include "ui/kit/kit_theme.h"

namespace fenmor::ui {

namespace {

QString defaultDayText(QDate day) { return DisplayText::date(day); }

Qt::DayOfWeek& weekStart() {
    static Qt::DayOfWeek day = Qt::Monday;
    return day;
}

// The calendars of the pickers now open, so that a change reaches them too.
std::vector<QPointer<QCalendarWidget>>& openCalendars() {
    static std::vector<QPointer<QCalendarWidget>> calendars;
    return calendars;
}

void followWeekStart(QCalendarWidget* calendar) {
    std::vector<QPointer<QCalendarWidget>>& open = openCalendars();
    std::erase_if(open, [](const QPointer<QCalendarWidget>& c) { return c.isNull(); });
    open.emplace_back(calendar);
    calendar->setFirstDayOfWeek(weekStart());
}

// Qt's calendar goes back to the first weekday of its locale whenever it
// hears that the locale changed (as when it joins a window made in the other
// language), and leaves its selection on the cell it had, which then holds
// another day. This one keeps the week start of the setting, and with it the
// selection on the selected day.
class PickerCalendar final : public QCalendarWidget {
public:
    using QCalendarWidget::QCalendarWidget;

protected:
    bool event(QEvent* event) override {
        const bool handled = QCalendarWidget::event(event);
        // Only a day that differs is applied, and applying it places the
        // selection again.
        if (event->type() == QEvent::LocaleChange) setFirstDayOfWeek(weekStart());
        return handled;
    }
};

// The text in the digits of the setting, whichever digits it came in.
QString inSettingDigits(const QString& text) {
    return DisplaySettings::useArabicDigits() ? Money::localizeDigits(text) : Money::westernDigits(text);
}

// Qt's calendar writes its numbers in the digits of its locale: Arabic-Indic
// in Arabic, Western in English. The digit setting is the application's own,
// apart from its language, so the days of the month are drawn in its digits,
// read at each paint. (It takes the place of the calendar's own delegate,
// which draws each cell as this one does.)
class SettingDigitsDelegate final : public QItemDelegate {
public:
    using QItemDelegate::QItemDelegate;

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override {
        QItemDelegate::drawDisplay(painter, option, rect, inSettingDigits(text));
    }
};

// The days, the year on the month bar and the year field that opens from it
// in the digits of the setting. The year button shows the field's text, and
// the field writes its number in the digits of its own locale, which the
// calendar's locale changes leave alone once set here.
void followDigitSetting(QCalendarWidget* calendar) {
    if (auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))) {
        view->setItemDelegate(new SettingDigitsDelegate(view));
    }
    auto* yearField = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    if (!yearField) return;
    yearField->setLocale(DisplaySettings::useArabicDigits() ? QLocale(QLocale::Arabic, QLocale::Egypt) : QLocale::c());
    if (auto* yearButton = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"))) {
        yearButton->setText(yearField->text());
    }
}

QDate clampToRange(QDate day) {
    if (!day.isValid()) return firstPickableDate();
    return qBound(firstPickableDate(), day, lastPickableDate());
}

// The calendar in the kit's colours instead of the platform's: the month bar
// on the sheet's surface with round chevrons, the weekday names in the
// secondary text colour, the days of other months faded and the selection in
// the accent.
void styleCalendar(QCalendarWidget* calendar) {
    const KitTheme& theme = KitTheme::current();
    const QString hover = detail::blend(theme.surfaceContainerLow, theme.onSurface, 0.08).name();
    calendar->setStyleSheet(
        QStringLiteral("QWidget#qt_calendar_navigationbar { background: %1; }"
                       "QToolButton#qt_calendar_prevmonth, QToolButton#qt_calendar_nextmonth {"
                       " border: none; border-radius: 16px; min-width: 32px; min-height: 32px;"
                       " qproperty-iconSize: 20px; }"
                       "QToolButton#qt_calendar_monthbutton, QToolButton#qt_calendar_yearbutton {"
                       " border: none; border-radius: 8px; padding: 4px 8px; color: %2; font-weight: 600; }"
                       "QToolButton#qt_calendar_prevmonth:hover, QToolButton#qt_calendar_nextmonth:hover,"
                       " QToolButton#qt_calendar_monthbutton:hover, QToolButton#qt_calendar_yearbutton:hover {"
                       " background: %3; }"
                       "QToolButton#qt_calendar_monthbutton::menu-indicator { image: none; width: 0; }"
                       "QTableView#qt_calendar_calendarview { background: %1; border: none; outline: 0;"
                       " selection-background-color: %4; selection-color: %5; }")
            .arg(theme.surfaceContainerLow.name(), theme.onSurface.name(), hover, theme.primary.name(),
                 theme.onPrimary.name()));
    QPalette palette = calendar->palette();
    palette.setColor(QPalette::Base, theme.surfaceContainerLow);
    palette.setColor(QPalette::AlternateBase, theme.surfaceContainerLow);
    palette.setColor(QPalette::Window, theme.surfaceContainerLow);
    palette.setColor(QPalette::Text, theme.onSurface);
    palette.setColor(QPalette::WindowText, theme.onSurface);
    palette.setColor(QPalette::ButtonText, theme.onSurface);
    palette.setColor(QPalette::Disabled, QPalette::Text, theme.outline);
    calendar->setPalette(palette);
    detail::styleSelection(calendar);

    QTextCharFormat header;
    header.setForeground(theme.onSurfaceVariant);
    header.setBackground(theme.surfaceContainerLow);
    calendar->setHeaderTextFormat(header);
    // No weekend colouring: which days are the weekend differs between the
    // application's two languages and the calendar would only guess.
    QTextCharFormat day;
    day.setForeground(theme.onSurface);
    for (int weekday = Qt::Monday; weekday <= Qt::Sunday; ++weekday) {
        calendar->setWeekdayTextFormat(Qt::DayOfWeek(weekday), day);
    }
    // Chevrons that point the way the months run on the page.
    const bool rtl = calendar->layoutDirection() == Qt::RightToLeft;
    if (auto* previous = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"))) {
        previous->setIcon(IconFont::icon(rtl ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left"),
                                         theme.onSurfaceVariant));
    }
    if (auto* next = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"))) {
        next->setIcon(IconFont::icon(rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"),
                                     theme.onSurfaceVariant));
    }
}

// The local today, drawn in the accent and bold (the calendar itself knows
// only the system's date).
void markToday(QCalendarWidget* calendar, QDate today) {
    QTextCharFormat format = calendar->dateTextFormat(today);
    format.setFontWeight(QFont::Bold);
    if (format.background().style() == Qt::NoBrush) {
        format.setForeground(KitTheme::current().primary);
    }
    calendar->setDateTextFormat(today, format);
}

// The day a range picker opens on: its first day, else today.
QDate rangeStart(const DateRangePickerOptions& config, QDate today) {
    if (config.initial && config.initial->first.isValid()) return clampToRange(config.initial->first);
    return clampToRange(today);
}

}  // namespace

void setPickerFirstDayOfWeek(Qt::DayOfWeek day) {
    weekStart() = day;
    std::vector<QPointer<QCalendarWidget>>& open = openCalendars();
    std::erase_if(open, [](const QPointer<QCalendarWidget>& c) { return c.isNull(); });
    for (const QPointer<QCalendarWidget>& calendar : open) calendar->setFirstDayOfWeek(day);
}

Qt::DayOfWeek pickerFirstDayOfWeek() { return weekStart(); }

QDate firstPickableDate() { return QDate(2000, 1, 1); }
QDate lastPickableDate() { return QDate(2100, 1, 1); }

QDate pickerStartDate(std::optional<UtcTime> value, QDate today) {
    return clampToRange(value ? LocalCalendar::dateOf(*value) : today);
}

// ---- what both pickers are made of ----

PickerSheet::PickerSheet(const QString& title, const QString& cancelLabel, const QString& confirmLabel,
                         const std::function<QString(QDate)>& dayText, QDate today, QDate start, QWidget* parent)
    : QWidget(parent), dayText_(dayText ? dayText : defaultDayText), today_(today) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 4, 24, 16);
    column->setSpacing(8);
    heading_ = new QLabel(title, this);
    heading_->setObjectName(QStringLiteral("date-picker-title"));
    heading_->setWordWrap(true);
    heading_->setVisible(!title.isEmpty());
    column->addWidget(heading_);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("date-picker-summary"));
    QFont summaryFont = summary_->font();
    summaryFont.setPixelSize(24);
    summary_->setFont(summaryFont);
    column->addWidget(summary_);

    calendar_ = new PickerCalendar(this);
    // The month and weekday names in the application's language, whatever
    // locale the window it opens in was made with.
    calendar_->setLocale(QLocale());
    calendar_->setDateRange(firstPickableDate(), lastPickableDate());
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setSelectedDate(start);
    calendar_->setCurrentPage(start.year(), start.month());
    calendar_->setMinimumHeight(260);
    followWeekStart(calendar_);
    followDigitSetting(calendar_);
    styleCalendar(calendar_);
    column->addWidget(calendar_, 1);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    cancel_ = new QPushButton(cancelLabel, this);
    detail::styleTextButton(cancel_);
    confirm_ = new QPushButton(confirmLabel, this);
    detail::styleFilledButton(confirm_);
    row->addWidget(cancel_);
    row->addWidget(confirm_);
    column->addLayout(row);
    setFocusProxy(calendar_);
    alignToReadingSide();
}

void PickerSheet::setKeys(const QString& sheet, const QString& cancel, const QString& confirm, const QString& key) {
    setObjectName(sheet.isEmpty() ? key : sheet);
    cancel_->setObjectName(cancel.isEmpty() ? key + QStringLiteral("-cancel") : cancel);
    confirm_->setObjectName(confirm.isEmpty() ? key + QStringLiteral("-confirm") : confirm);
}

void PickerSheet::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        alignToReadingSide();
        styleCalendar(calendar_);
        refresh();
    }
}

// A label aligns by the direction of its own text, and a date has none of
// its own.
void PickerSheet::alignToReadingSide() {
    const Qt::Alignment side =
        Qt::AlignAbsolute | Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    heading_->setAlignment(side);
    summary_->setAlignment(side);
}

// ---- single day ----

DatePickerSheet::DatePickerSheet(const DatePickerOptions& config, QDate today, QWidget* parent)
    : PickerSheet(config.title, config.cancelLabel, config.confirmLabel, config.dayText, today,
                  pickerStartDate(config.initial, today), parent) {
    setKeys(config.objectName, config.cancelObjectName, config.confirmObjectName, QStringLiteral("date-picker"));
    markToday(calendar_, today_);

    connect(calendar_, &QCalendarWidget::selectionChanged, this, &DatePickerSheet::refresh);
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate day) { emit picked(clampToRange(day)); });
    connect(confirm_, &QPushButton::clicked, this, [this] { emit picked(selectedDate()); });
    connect(cancel_, &QPushButton::clicked, this, &DatePickerSheet::cancelled);
    refresh();
}

QDate DatePickerSheet::selectedDate() const { return clampToRange(calendar_->selectedDate()); }

void DatePickerSheet::refresh() { summary_->setText(dayText_(selectedDate())); }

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
    : PickerSheet(config.title, config.cancelLabel, config.confirmLabel, config.dayText, today,
                  rangeStart(config, today), parent) {
    setKeys(config.objectName, config.cancelObjectName, config.confirmObjectName, QStringLiteral("date-range-picker"));
    if (config.initial && config.initial->first.isValid()) {
        first_ = clampToRange(config.initial->first);
        last_ = config.initial->last.isValid() ? qMax(first_, clampToRange(config.initial->last)) : first_;
    }

    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate day) {
        lastClicked_ = day;
        lastClickedAt_ = QDateTime::currentMSecsSinceEpoch();
        chooseDay(day);
    });
    // A double click sends the click first and then the activation; only Enter
    // on its own chooses the day again. Once both days are chosen, Enter
    // confirms the range, as the filled button does, instead of starting a
    // new one from the focused day.
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate day) {
        const bool partOfDoubleClick =
            day == lastClicked_ && QDateTime::currentMSecsSinceEpoch() - lastClickedAt_ <=
                                       QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (partOfDoubleClick) return;
        if (first_.isValid() && last_.isValid()) {
            emit picked(DayRange{first_, last_});
            return;
        }
        chooseDay(day);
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
    markToday(calendar_, today_);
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
    QObject::connect(sheet, &DateRangePickerSheet::picked, sheet,
                     [route](const DayRange& range) { route.finish(range); });
    QObject::connect(sheet, &DateRangePickerSheet::cancelled, sheet, [route] { route.dismiss(); });
    return route;
}

}  // namespace fenmor::ui
