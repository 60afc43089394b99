#include "ui/kit/date_picker_sheet.h"

#include <QCalendarWidget>
#include <QGlyphRun>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextLayout>
#include <QTimeZone>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "core/display_settings_scope.h"
#include "core/display_text.h"
#include "support/test_support.h"
#include "ui/kit/kit_fixture.h"

namespace fenmor::ui {
namespace {

using fenmor::testing::DisplaySettingsScope;
using fenmor::testing::utc;
using testing::KitTest;

class DatePickerTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
    }
    void TearDown() override {
        LocalCalendar::resetZone();
        KitTest::TearDown();
    }
    // 10:00 local on 2024-06-15.
    FixedClock clock_{utc("2024-06-15T07:00:00Z")};
};

TEST_F(DatePickerTest, OpensOnTheValueOrTodayWithinTheOfferedDays) {
    struct Case {
        std::optional<UtcTime> value;
        QDate expected;
    };
    const QDate today(2024, 6, 15);
    const Case cases[] = {
        {std::nullopt, today},
        // 23:30 UTC is already the next local day in Cairo.
        {utc("2023-03-09T23:30:00Z"), QDate(2023, 3, 10)},
        {utc("1999-12-31T12:00:00Z"), QDate(2000, 1, 1)},
        {utc("2100-06-01T00:00:00Z"), QDate(2100, 1, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pickerStartDate(c.value, today), c.expected) << c.expected.toString(Qt::ISODate).toStdString();
    }
    DatePickerSheet sheet({}, today);
    EXPECT_EQ(sheet.calendar()->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(sheet.calendar()->maximumDate(), QDate(2100, 1, 1));
    EXPECT_EQ(sheet.selectedDate(), today);
}

TEST_F(DatePickerTest, YieldsTheFirstInstantOfThePickedLocalDay) {
    struct Case {
        QDate day;
        const char* expected;
    };
    const Case cases[] = {
        {QDate(2024, 1, 10), "2024-01-09T22:00:00.000Z"},  // winter, UTC+2
        {QDate(2024, 6, 15), "2024-06-14T21:00:00.000Z"},  // summer, UTC+3
        // The clocks jump from 00:00 to 01:00: the day starts at 01:00 local.
        {QDate(2023, 4, 28), "2023-04-27T22:00:00.000Z"},
    };
    for (const Case& c : cases) {
        std::optional<UtcTime> result;
        showDatePicker(navigator(), clock_,
                       {.title = "Date", .cancelLabel = "Cancel", .confirmLabel = "OK", .initial = std::nullopt},
                       [&](std::optional<UtcTime> r) { result = r; });
        auto* sheet = window_->findChild<DatePickerSheet*>("date-picker");
        ASSERT_NE(sheet, nullptr);
        sheet->calendar()->setSelectedDate(c.day);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->toIsoText(), c.expected);
        EXPECT_EQ(navigator().depth(), 0);
        flush();
    }
}

TEST_F(DatePickerTest, ADoubleClickPicksAndCancelOrDismissYieldsNothing) {
    std::optional<UtcTime> result;
    int calls = 0;
    auto open = [&] {
        showDatePicker(navigator(), clock_, {.initial = utc("2024-02-01T10:00:00Z"), .objectName = "due-date"},
                       [&](std::optional<UtcTime> r) {
                           ++calls;
                           result = r;
                       });
        return window_->findChild<DatePickerSheet*>("due-date");
    };
    DatePickerSheet* sheet = open();
    EXPECT_EQ(sheet->selectedDate(), QDate(2024, 2, 1));
    emit sheet->calendar()->activated(QDate(2024, 2, 3));
    EXPECT_EQ(result, LocalCalendar::startOfDay(QDate(2024, 2, 3)));
    flush();

    QTest::mouseClick(open()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(result, std::nullopt);
    flush();
    open();
    pressEscape();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(calls, 3);
}

TEST_F(DatePickerTest, RangeClicksChooseFirstAndLastDay) {
    struct Case {
        std::vector<QDate> clicks;
        std::optional<DayRange> expected;
    };
    const QDate d10(2024, 6, 10), d12(2024, 6, 12), d20(2024, 6, 20);
    const Case cases[] = {
        {{}, std::nullopt},
        {{d10}, DayRange{d10, d10}},
        {{d10, d20}, DayRange{d10, d20}},
        {{d10, d10}, DayRange{d10, d10}},
        {{d12, d10}, DayRange{d10, d10}},       // earlier day: starts again from it
        {{d10, d20, d12}, DayRange{d12, d12}},  // both chosen: a new range starts
        {{QDate(1990, 1, 1), QDate(2200, 1, 1)}, DayRange{QDate(2000, 1, 1), QDate(2100, 1, 1)}},
    };
    for (const Case& c : cases) {
        DateRangePickerSheet sheet({}, QDate(2024, 6, 15));
        for (const QDate& day : c.clicks) sheet.chooseDay(day);
        EXPECT_EQ(sheet.range(), c.expected) << c.clicks.size();
        EXPECT_EQ(sheet.confirmButton()->isEnabled(), c.expected.has_value());
    }
}

TEST_F(DatePickerTest, ARangeEndsAtTheStartOfTheDayAfterItsLastDay) {
    // 2023-04-28 has no midnight in Cairo (00:00 jumps to 01:00) and lasts 23 hours.
    const DayRange shortDay{QDate(2023, 4, 28), QDate(2023, 4, 28)};
    EXPECT_EQ(shortDay.start().toIsoText(), "2023-04-27T22:00:00.000Z");
    EXPECT_EQ(shortDay.end().toIsoText(), "2023-04-28T21:00:00.000Z");
    EXPECT_EQ(shortDay.end().seconds() - shortDay.start().seconds(), 23 * 3600);
    // The autumn change back makes a 25-hour day.
    const DayRange longDay{QDate(2023, 10, 26), QDate(2023, 10, 26)};
    EXPECT_EQ(longDay.end().seconds() - longDay.start().seconds(), 25 * 3600);

    std::optional<DayRange> result;
    showDateRangePicker(navigator(), clock_, {.title = "Period", .cancelLabel = "Cancel", .confirmLabel = "Save"},
                        [&](std::optional<DayRange> r) { result = r; });
    auto* sheet = window_->findChild<DateRangePickerSheet*>("date-range-picker");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->calendar()->selectedDate(), QDate(2024, 6, 15));
    emit sheet->calendar()->clicked(QDate(2023, 4, 20));
    emit sheet->calendar()->clicked(QDate(2023, 4, 28));
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->start().toIsoText(), "2023-04-19T22:00:00.000Z");
    // Not the last day's start plus 24 hours (2023-04-28T22:00Z).
    EXPECT_EQ(result->end().toIsoText(), "2023-04-28T21:00:00.000Z");
}

TEST_F(DatePickerTest, ARangePickerOpensOnItsRangeAndADoubleClickCountsOnce) {
    DateRangePickerSheet sheet({.initial = DayRange{QDate(2024, 3, 5), QDate(2024, 3, 9)}}, QDate(2024, 6, 15));
    EXPECT_EQ(sheet.range(), (DayRange{QDate(2024, 3, 5), QDate(2024, 3, 9)}));
    EXPECT_EQ(sheet.calendar()->yearShown(), 2024);
    EXPECT_EQ(sheet.calendar()->monthShown(), 3);
    // A double click sends a click and then an activation: one choice, a new range.
    emit sheet.calendar()->clicked(QDate(2024, 3, 20));
    emit sheet.calendar()->activated(QDate(2024, 3, 20));
    EXPECT_EQ(sheet.range(), (DayRange{QDate(2024, 3, 20), QDate(2024, 3, 20)}));
    // Enter on its own chooses the day.
    emit sheet.calendar()->activated(QDate(2024, 3, 22));
    EXPECT_EQ(sheet.range(), (DayRange{QDate(2024, 3, 20), QDate(2024, 3, 22)}));
}

// The keyboard alone: Enter chooses the first day, then the last, and Enter
// once a range is chosen confirms it rather than starting a new one.
TEST_F(DatePickerTest, EnterAfterAChosenRangeConfirmsIt) {
    std::optional<DayRange> result;
    int calls = 0;
    showDateRangePicker(navigator(), clock_, {.title = "Period", .cancelLabel = "Cancel", .confirmLabel = "Save"},
                        [&](std::optional<DayRange> r) {
                            ++calls;
                            result = r;
                        });
    auto* sheet = window_->findChild<DateRangePickerSheet*>("date-range-picker");
    ASSERT_NE(sheet, nullptr);
    auto* days = sheet->calendar()->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(days, nullptr);
    days->setFocus();
    ASSERT_TRUE(days->hasFocus());
    QTest::keyClick(days, Qt::Key_Return);  // 15 June, today
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Enter, Qt::KeypadModifier);  // 17 June
    ASSERT_EQ(sheet->range(), (DayRange{QDate(2024, 6, 15), QDate(2024, 6, 17)}));
    EXPECT_EQ(calls, 0);
    QTest::keyClick(days, Qt::Key_Return);
    flush();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, (DayRange{QDate(2024, 6, 15), QDate(2024, 6, 17)}));
    EXPECT_EQ(navigator().depth(), 0);
}

// Just after local midnight the UTC date is still the day before: the day
// marked as today, and the day a picker opens on, are the local ones.
TEST_F(DatePickerTest, TodayIsTheLocalDayAndTheChosenDayFollowsTheDateStyle) {
    const FixedClock lateEvening{utc("2024-06-14T22:30:00Z")};  // 01:30 on the 15th in Cairo
    const QDate today(2024, 6, 15);
    for (const bool range : {false, true}) {
        SCOPED_TRACE(range ? "range" : "single day");
        QCalendarWidget* calendar = nullptr;
        if (range) {
            showDateRangePicker(navigator(), lateEvening, {.title = "Period"}, [](auto) {});
            auto* picker = window_->findChild<DateRangePickerSheet*>("date-range-picker");
            ASSERT_NE(picker, nullptr);
            picker->chooseDay(QDate(2024, 6, 10));  // a range past today keeps the mark
            picker->chooseDay(QDate(2024, 6, 20));
            calendar = picker->calendar();
        } else {
            showDatePicker(navigator(), lateEvening, {.title = "Date"}, [](auto) {});
            auto* picker = window_->findChild<DatePickerSheet*>("date-picker");
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->selectedDate(), today);
            calendar = picker->calendar();
        }
        EXPECT_EQ(calendar->dateTextFormat(today).fontWeight(), QFont::Bold);
        EXPECT_NE(calendar->dateTextFormat(today.addDays(-1)).fontWeight(), QFont::Bold);
        pressEscape();
        flush();
    }

    // The chosen day in the style and digits of the settings.
    DisplaySettingsScope dmy(true, QStringLiteral("dmy"));
    DatePickerSheet single({.title = "Date"}, today);
    EXPECT_EQ(single.findChild<QLabel*>("date-picker-summary")->text(), DisplayText::date(today));
    EXPECT_TRUE(single.findChild<QLabel*>("date-picker-summary")->text().contains(QString::fromUtf8("١٥/٠٦/٢٠٢٤")));
}

// The texts a widget's painting hands to the painter, in the order drawn.
class PickerTextRecorder final : public QPaintDevice {
public:
    explicit PickerTextRecorder(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const QStringList& texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmWidthMM: return size_.width() * 254 / 960;
            case PdmHeightMM: return size_.height() * 254 / 960;
            case PdmDepth: return 32;
            case PdmNumColors: return INT_MAX;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
            default: return 96;  // the resolutions
        }
    }

private:
    struct Engine final : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
        Type type() const override { return QPaintEngine::User; }
        QStringList texts;
    };
    QSize size_;
    mutable Engine engine_;
};

// Every number a picker shows follows the digit setting, whatever the
// language: the days of the month, the year on the month bar and the year
// field it opens, in the single-day and in the range picker, also once the
// year turns.
TEST_F(DatePickerTest, EveryPickerWritesItsNumbersInTheDigitsOfTheSetting) {
    struct Case {
        const char* name;
        QLocale::Language language;
        bool arabicDigits;
    };
    const Case cases[] = {
        {"Arabic, Western digits", QLocale::Arabic, false},
        {"Arabic, Arabic-Indic digits", QLocale::Arabic, true},
        {"English, Western digits", QLocale::English, false},
        {"English, Arabic-Indic digits", QLocale::English, true},
    };
    const QDate chosen(2026, 12, 17);
    const auto hasDigitOf = [](const QString& text, bool arabic) {
        return std::any_of(text.begin(), text.end(), [arabic](QChar c) {
            return arabic ? (c.unicode() >= 0x0660 && c.unicode() <= 0x0669) : (c >= u'0' && c <= u'9');
        });
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(c.language));
        const DisplaySettingsScope digits(c.arabicDigits);
        const QString day = c.arabicDigits ? QString::fromUtf8("١٧") : QStringLiteral("17");
        const QString year = c.arabicDigits ? QString::fromUtf8("٢٠٢٦") : QStringLiteral("2026");
        const QString nextYear = c.arabicDigits ? QString::fromUtf8("٢٠٢٧") : QStringLiteral("2027");
        for (const bool range : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (range ? ", range" : ", single day"));
            std::unique_ptr<QWidget> sheet;
            QCalendarWidget* calendar = nullptr;
            if (range) {
                auto* picker = new DateRangePickerSheet({.initial = DayRange{chosen, chosen}}, chosen);
                calendar = picker->calendar();
                sheet.reset(picker);
            } else {
                auto* picker = new DatePickerSheet({.initial = LocalCalendar::startOfDay(chosen)}, chosen);
                calendar = picker->calendar();
                sheet.reset(picker);
            }
            sheet->resize(400, 480);
            sheet->show();
            QCoreApplication::processEvents();
            auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
            auto* yearButton = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
            auto* yearField = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
            ASSERT_TRUE(view && yearButton && yearField);

            PickerTextRecorder drawn(view->viewport()->size());
            {
                QPainter painter(&drawn);
                view->viewport()->render(&painter);
            }
            ASSERT_FALSE(drawn.texts().isEmpty());
            EXPECT_TRUE(drawn.texts().contains(day)) << drawn.texts().join(u' ').toStdString();
            QStringList otherDigits;
            for (const QString& text : drawn.texts()) {
                if (hasDigitOf(text, !c.arabicDigits)) otherDigits << text;
            }
            EXPECT_TRUE(otherDigits.isEmpty()) << otherDigits.join(u' ').toStdString();
            EXPECT_EQ(yearButton->text(), year);
            EXPECT_EQ(yearField->text(), year);

            calendar->showNextMonth();
            EXPECT_EQ(yearButton->text(), nextYear);
            EXPECT_EQ(yearField->text(), nextYear);
        }
    }
    QLocale::setDefault(QLocale(QLocale::English));
}

// A date has no direction of its own, so a label would put it on the left
// whatever the page: the title and the chosen day stand on the reading side.
TEST_F(DatePickerTest, TheTitleAndTheChosenDayStandOnTheReadingSide) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QWidget page;
        page.setLayoutDirection(direction);
        auto* sheet = new DatePickerSheet({.title = QString::fromUtf8("التاريخ")}, QDate(2024, 6, 15));
        sheet->setParent(&page);
        const Qt::Alignment side = direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        for (const char* name : {"date-picker-title", "date-picker-summary"}) {
            const Qt::Alignment alignment = sheet->findChild<QLabel*>(name)->alignment();
            EXPECT_TRUE(alignment.testFlag(Qt::AlignAbsolute)) << name;
            EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask, side | Qt::AlignAbsolute) << name;
        }
    }
}

}  // namespace
}  // namespace fenmor::ui

namespace fenmor::ui {
namespace {

// The language the calendar is shown in and the weekday the setting starts
// the week on.
struct PickerWeekCase {
    const char* name;
    QLocale::Language language;
    Qt::DayOfWeek firstDay;
};

// A picker opened in a window that was made in the other language, as after
// a change of language: its calendar joins a window whose locale starts the
// week on another day.
class DrawnCalendarTest : public testing::KitTest, public ::testing::WithParamInterface<PickerWeekCase> {
protected:
    void SetUp() override {
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        arabic_ = GetParam().language == QLocale::Arabic;
        QLocale::setDefault(QLocale(arabic_ ? QLocale::English : QLocale::Arabic));
        KitTest::SetUp();
        QLocale::setDefault(QLocale(GetParam().language));
        QApplication::setLayoutDirection(arabic_ ? Qt::RightToLeft : Qt::LeftToRight);
        digits_.emplace(arabic_);
        setPickerFirstDayOfWeek(GetParam().firstDay);
    }
    void TearDown() override {
        KitTest::TearDown();
        setPickerFirstDayOfWeek(Qt::Monday);
        digits_.reset();
        QLocale::setDefault(QLocale(QLocale::English));
        LocalCalendar::resetZone();
    }

    // Which weekday a header cell names, in the calendar's own language.
    static std::optional<Qt::DayOfWeek> weekdayNamed(const QLocale& locale, const QString& name) {
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            for (const QLocale::FormatType format :
                 {QLocale::ShortFormat, QLocale::NarrowFormat, QLocale::LongFormat}) {
                if (name == locale.dayName(day, format) || name == locale.standaloneDayName(day, format)) {
                    return Qt::DayOfWeek(day);
                }
            }
        }
        return std::nullopt;
    }

    // Where a cell stands counted from the leading edge of its row: the
    // left one in left-to-right, the right one in right-to-left.
    static int fromLeadingEdge(const QTableView* view, const QModelIndex& index, bool rightToLeft) {
        const int x = view->visualRect(index).center().x();
        int toTheLeft = 0;
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            if (view->visualRect(view->model()->index(index.row(), column)).center().x() < x) ++toTheLeft;
        }
        return rightToLeft ? view->model()->columnCount() - 1 - toTheLeft : toTheLeft;
    }

    // A label's text in the order its glyphs are drawn, left to right,
    // without the invisible direction marks.
    static QString drawnLeftToRight(const QLabel* label) {
        const QString text = label->text();
        QTextLayout layout(text, label->font());
        QTextOption option;
        option.setTextDirection(label->layoutDirection());
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(10000);
        layout.endLayout();
        std::vector<std::pair<qreal, QChar>> placed;
        for (int i = 0; i < int(text.size()); ++i) {
            if (text.at(i).category() == QChar::Other_Format) continue;
            const QList<QGlyphRun> runs = layout.glyphRuns(i, 1);
            if (runs.isEmpty() || runs.first().positions().isEmpty()) continue;
            placed.emplace_back(runs.first().positions().first().x(), text.at(i));
        }
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QString drawn;
        for (const auto& piece : placed) drawn += piece.second;
        return drawn;
    }

    bool arabic_ = false;
    std::optional<fenmor::testing::DisplaySettingsScope> digits_;
};

// The chosen day is 2026-12-17, a Thursday.
TEST_P(DrawnCalendarTest, TheWeekStartsAtTheLeadingEdgeOnTheSetDayAndTheChosenDayIsTheFilledOne) {
    const PickerWeekCase& c = GetParam();
    const QDate chosen(2026, 12, 17);
    const FixedClock clock{fenmor::testing::utc("2026-12-10T08:00:00Z")};
    std::optional<UtcTime> result;
    showDatePicker(navigator(), clock, {.title = "Date", .initial = LocalCalendar::startOfDay(chosen)},
                   [&](std::optional<UtcTime> r) { result = r; });
    auto* sheet = window_->findChild<DatePickerSheet*>("date-picker");
    ASSERT_NE(sheet, nullptr);
    QCoreApplication::processEvents();
    auto* view = sheet->calendar()->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    const bool rightToLeft = view->layoutDirection() == Qt::RightToLeft;
    EXPECT_EQ(rightToLeft, arabic_);

    // The header cell at the leading edge names the set weekday.
    // It speaks the language of the application, not the window's old one.
    const QLocale shown = sheet->calendar()->locale();
    EXPECT_EQ(shown.language(), c.language);
    const int edgeX = rightToLeft ? view->viewport()->width() - 3 : 2;
    const QModelIndex header = view->indexAt(QPoint(edgeX, view->rowViewportPosition(0) + view->rowHeight(0) / 2));
    ASSERT_TRUE(header.isValid());
    const QString headerName = header.data(Qt::DisplayRole).toString();
    EXPECT_EQ(weekdayNamed(shown, headerName), c.firstDay) << headerName.toStdString();

    // The one filled cell holds the 17th, in the column of a Thursday.
    const QModelIndexList filled = view->selectionModel()->selectedIndexes();
    ASSERT_EQ(filled.size(), 1);
    const QString dayText = filled.first().data(Qt::DisplayRole).toString();
    EXPECT_TRUE(dayText == QStringLiteral("17") || dayText == shown.toString(17)) << dayText.toStdString();
    EXPECT_EQ(fromLeadingEdge(view, filled.first(), rightToLeft), (Qt::Thursday - c.firstDay + 7) % 7);

    // The headline reads year, month, day from the left as every date does.
    const auto* summary = sheet->findChild<QLabel*>(QStringLiteral("date-picker-summary"));
    EXPECT_EQ(drawnLeftToRight(summary), QString::fromUtf8(arabic_ ? "٢٠٢٦-١٢-١٧" : "2026-12-17"));

    // What is filled is what is saved.
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(LocalCalendar::dateOf(*result), chosen);
}

INSTANTIATE_TEST_SUITE_P(Languages, DrawnCalendarTest,
                         ::testing::Values(PickerWeekCase{"EnglishMonday", QLocale::English, Qt::Monday},
                                           PickerWeekCase{"EnglishSunday", QLocale::English, Qt::Sunday},
                                           PickerWeekCase{"EnglishSaturday", QLocale::English, Qt::Saturday},
                                           PickerWeekCase{"ArabicMonday", QLocale::Arabic, Qt::Monday},
                                           PickerWeekCase{"ArabicSunday", QLocale::Arabic, Qt::Sunday},
                                           PickerWeekCase{"ArabicSaturday", QLocale::Arabic, Qt::Saturday}),
                         [](const ::testing::TestParamInfo<PickerWeekCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace fenmor::ui
