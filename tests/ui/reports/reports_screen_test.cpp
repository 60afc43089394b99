// The reports page over a fixture ledger: the empty page, the figures and
// charts it shows, the drill-downs behind them (each one's filters, read
// back as the listed entries), the category walk, the chosen range kept
// while the frame keeps the page, and the CSV export's file and share step.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "core/display_text.h"
#include "support/fake_file_picker.h"
#include "support/shown_text.h"
#include "ui/app_shell.h"
#include "ui/home_fixture.h"
#include "ui/report_wait.h"
#include "ui/reports/reports_screen.h"
#include "ui/widgets/attachment_actions.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"

namespace fenmor::testing {
namespace {

class ReportDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override {
        opened << url;
        return answer;
    }
    bool answer = true;  // false: no launcher answered
    void copyToClipboard(const QString& text) override { copied << text; }
    FilePicker& filePicker() override { return picker; }
    QList<QUrl> opened;
    QStringList copied;
    FakeFilePicker picker;
};

class ReportsScreenTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        groceries = category("category.groceries");
        electricity = category("category.electricity");
        home = category("category.home");
        fuel = category("category.fuel");
    }

    // Every change the tests make reaches the page once its workers are done.
    void settle() { EXPECT_TRUE(settleReports(window_.get())); }

    ReportsScreen& showPage(int width = 1100) {
        QWidget* root = open(width, 900);
        page_ = new ReportsScreen(services(), root);
        page_->setClock(clock);
        root->layout()->addWidget(page_);
        settle();
        return *page_;
    }

    // The main frame in a window 1100 by 900 with its reports page chosen
    // (the entry sheet never opens); the page the frame built, or null.
    ReportsScreen* openShellOnReports() {
        QWidget* root = open(1100, 900);
        AppShellDependencies fakes;
        fakes.showEntrySheet = [](QWidget*, EntryKind, const EntrySheetOptions&, EntrySheetResult) {};
        shell_ = new AppShell(services(), fakes, root);
        root->layout()->addWidget(shell_);
        settle();
        shell_->selectPage(ShellPage::reports);
        settle();
        return qobject_cast<ReportsScreen*>(shell_->builtPage(ShellPage::reports));
    }

    QString spend(qint64 amount, const char* when, std::optional<QString> categoryId = std::nullopt,
                  std::optional<QString> owner = std::nullopt, std::optional<QString> wallet = std::nullopt) {
        EntryDraft d = draft(EntryKind::expense, FinancialRole::standard, amount, std::move(owner), when);
        d.categoryId = std::move(categoryId);
        if (wallet) d.walletId = *wallet;
        return repository->saveEntry(d);
    }

    // The ids of the entries the topmost sheet lists, in order.
    QStringList listed() const {
        QStringList out;
        QWidget* sheet = topRoute();
        auto* view = sheet ? sheet->findChild<EntryListView*>() : nullptr;
        if (!view) return out;
        while (view->model()->canFetchMore({})) view->model()->fetchMore({});
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            out << view->model()->index(row, 0).data(EntryListModel::IdRole).toString();
        }
        return out;
    }
    QString sheetTitle() const {
        QWidget* sheet = topRoute();
        auto* title = sheet ? sheet->findChild<QLabel*>(QStringLiteral("sheet-title")) : nullptr;
        return title ? title->text() : QString();
    }
    void closeSheet() {
        navigator().pop();
        settle();
    }
    void tap(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
    }
    // The tappable rows of a chart card, in order.
    QList<QAbstractButton*> rowsOf(const char* chart, const char* rowKey) const {
        auto* card = find<QWidget>(QStringLiteral("reports-chart-") + QString::fromLatin1(chart));
        if (!card) return {};
        return card->findChildren<QAbstractButton*>(QString::fromLatin1(rowKey));
    }

    QString groceries, electricity, home, fuel;
    ReportsScreen* page_ = nullptr;
    AppShell* shell_ = nullptr;
};

TEST_F(ReportsScreenTest, AnEmptyLedgerShowsTheRangeExportAndNoData) {
    showPage();
    EXPECT_NE(find<QWidget>("tutorial-reports-summary"), nullptr);
    EXPECT_NE(find<QWidget>("reports-export"), nullptr);
    ASSERT_NE(find<EmptyState>("reports-empty"), nullptr);
    EXPECT_EQ(find<EmptyState>("reports-empty")->messageLabel()->text(), QStringLiteral("No data yet"));
    EXPECT_EQ(find<QWidget>("reports-figures"), nullptr);
    EXPECT_EQ(find<QWidget>("reports-chart-daily"), nullptr);
    EXPECT_EQ(find<QWidget>("reports-most-expensive"), nullptr);
    EXPECT_EQ(find<QWidget>("reports-loans"), nullptr);
}

TEST_F(ReportsScreenTest, FiguresChartsAndTheirDrillDowns) {
    // Wednesday 12 March 2025, 10:00 in Cairo.
    const QString today = spend(2000, "2025-03-12T06:00:00Z", groceries);
    const QString monday = spend(3000, "2025-03-10T06:00:00Z", electricity);
    const QString february = spend(9000, "2025-02-20T06:00:00Z", fuel, std::nullopt, bank);
    const QString onBehalf = spend(7000, "2025-03-11T06:00:00Z", std::nullopt, amal);
    const QString salary = income(50000, "2025-03-01T07:00:00Z");
    borrow(10000, amal, "2025-03-05T08:00:00Z");
    showPage();

    ASSERT_NE(find<MoneyCard>("reports-figure-today"), nullptr);
    EXPECT_EQ(find<MoneyCard>("reports-figure-today")->amount(), 2000);
    EXPECT_EQ(find<MoneyCard>("reports-figure-week")->amount(), 5000);
    EXPECT_EQ(find<MoneyCard>("reports-figure-month")->amount(), 5000);
    EXPECT_EQ(find<MoneyCard>("reports-figure-year")->amount(), 14000);
    EXPECT_EQ(find<MoneyCard>("reports-figure-month-change")->amount(), 5000 - 9000);
    // Every chart in the default order, then the two category tiles.
    QStringList charts;
    for (QWidget* w : find<QWidget>("reports-content")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->objectName().startsWith(QStringLiteral("reports-chart-"))) charts << w->objectName().mid(14);
    }
    EXPECT_EQ(charts,
              (QStringList{"daily", "weekly", "monthly", "category", "person", "wallet", "source", "income_expense"}));
    EXPECT_NE(find<QWidget>("reports-most-expensive"), nullptr);
    EXPECT_NE(find<QWidget>("reports-loans"), nullptr);

    struct Case {
        const char* label;
        std::function<QAbstractButton*()> target;
        QString title;
        QStringList entries;
    };
    const Case cases[] = {
        {"Spent today", [&] { return static_cast<QAbstractButton*>(nullptr); }, "Spent today", {today}},
        {"Spent this week", nullptr, "Spent this week", {today, monday}},
        {"a day column (Monday)",
         [&] { return rowsOf("daily", "reports-day").value(0); },
         DisplayText::date(QDate(2025, 3, 10)),
         {monday}},
        {"the last month bar",
         [&] { return rowsOf("monthly", "reports-bar").value(11); },
         shownText("[[2025-03]]"),
         {today, monday}},
        {"the income bar of March",
         [&] { return rowsOf("income_expense", "reports-income-bar").value(11); },
         shownText("[[2025-03]]"),
         {salary}},
        {"a person: theirs, not the user's",
         [&] { return rowsOf("person", "reports-group").value(0); },
         "Amal",
         {onBehalf}},
        {"a wallet, all time", [&] { return rowsOf("wallet", "reports-group").value(0); }, "Bank", {february}},
        {"an income source without a category",
         [&] { return rowsOf("source", "reports-group").value(0); },
         QStringLiteral("No category"),
         {salary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.target && c.target()) {
            tap(c.target());
        } else if (QString::fromLatin1(c.label) == QStringLiteral("Spent today")) {
            QTest::mouseClick(find<MoneyCard>("reports-figure-today"), Qt::LeftButton);
            settle();
        } else {
            QTest::mouseClick(find<MoneyCard>("reports-figure-week"), Qt::LeftButton);
            settle();
        }
        EXPECT_EQ(topRouteKey(), QStringLiteral("report-drill-down"));
        EXPECT_EQ(sheetTitle(), c.title);
        EXPECT_EQ(listed(), c.entries);
        closeSheet();
    }

    // A period without spending still opens, with its title and the empty text.
    tap(rowsOf("daily", "reports-day").value(6));
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(topRoute()->findChild<EmptyState*>()->messageLabel()->text(), QStringLiteral("No transactions yet"));
    closeSheet();
}

TEST_F(ReportsScreenTest, TheCategoryWalk) {
    const QString groceries1 = spend(4000, "2025-03-03T06:00:00Z", groceries);
    const QString groceries2 = spend(1000, "2025-03-04T06:00:00Z", groceries);
    spend(6000, "2025-03-05T06:00:00Z", electricity);
    const QString onHome = spend(500, "2025-03-06T06:00:00Z", home);    // on the parent itself
    spend(700, "2025-03-07T06:00:00Z", home, amal);                     // on behalf of a person: not the user's
    spend(800, "2025-01-06T06:00:00Z", category("category.internet"));  // outside the range
    ReportsScreen& page = showPage();
    page.setRange(ui::DayRange{QDate(2025, 3, 1), QDate(2025, 3, 31)});
    settle();
    ASSERT_NE(rowsOf("category", "reports-group").value(0), nullptr);
    EXPECT_EQ(rowsOf("category", "reports-group").value(0)->findChild<QLabel*>("reports-group-amount")->text(),
              shownText("[[115.00 EGP]]"));
    tap(rowsOf("category", "reports-group").value(0));  // Home
    ASSERT_EQ(topRouteKey(), QStringLiteral("report-subcategories"));
    EXPECT_EQ(sheetTitle(), QStringLiteral("Home"));
    QStringList rows;
    for (auto* row : topRoute()->findChildren<QAbstractButton*>()) {
        if (row->objectName().startsWith(QStringLiteral("subcategory-"))) {
            rows << row->findChild<QLabel*>("subcategory-title")->text() + QLatin1Char('|') +
                        row->findChild<QLabel*>("subcategory-count")->text() + QLatin1Char('|') +
                        row->findChild<QLabel*>("subcategory-amount")->text();
        }
    }
    // The rows add up to the group's total: the entries booked on Home itself have a row of their own.
    EXPECT_EQ(rows, (QStringList{shownText("Electricity|Transactions: [[1]]|[[60.00 EGP]]"),
                                 shownText("Groceries|Transactions: [[2]]|[[50.00 EGP]]"),
                                 shownText("{{Home}} (no sub-category)|Transactions: [[1]]|[[5.00 EGP]]")}));
    // That row lists those entries alone.
    tap(topRoute()->findChild<QAbstractButton*>(QStringLiteral("subcategory-") + home));
    settle();
    EXPECT_EQ(topRouteKey(), QStringLiteral("report-drill-down"));
    EXPECT_EQ(sheetTitle(), shownText("{{Home}} (no sub-category)"));
    EXPECT_EQ(listed(), QStringList{onHome});
    closeSheet();
    tap(rowsOf("category", "reports-group").value(0));
    // A sub-category without children ends in its entries of all time.
    tap(topRoute()->findChild<QAbstractButton*>(QStringLiteral("subcategory-") + groceries));
    settle();
    EXPECT_EQ(topRouteKey(), QStringLiteral("report-drill-down"));
    EXPECT_EQ(navigator().depth(), 1);  // one sheet at a time
    EXPECT_EQ(listed(), (QStringList{groceries2, groceries1}));
}

TEST_F(ReportsScreenTest, HiddenChartsAndTheRangeKeptWhileTheFrameKeepsThePage) {
    spend(2000, "2025-03-12T06:00:00Z", groceries);
    repository->setSetting(
        layout_keys::hiddenCharts,
        QStringLiteral(R"(["daily","weekly","monthly","category","person","wallet","source","income_expense"])"));
    ReportsScreen* reports = openShellOnReports();
    ASSERT_NE(reports, nullptr);
    EXPECT_FALSE(reports->state().range());  // a fresh page covers all time
    EXPECT_NE(find<QWidget>("reports-figures"), nullptr);
    EXPECT_EQ(find<QWidget>("reports-chart-daily"), nullptr);
    EXPECT_NE(find<QWidget>("reports-most-expensive"), nullptr);
    // The loans summary follows a commit.
    EXPECT_EQ(find<QWidget>("reports-loans"), nullptr);
    borrow(10000, amal, "2025-03-05T08:00:00Z");
    settle();
    ASSERT_NE(find<QWidget>("reports-loans"), nullptr);
    EXPECT_EQ(find<QWidget>("reports-loan-you-owe")->findChild<QLabel*>("reports-loan-value")->text(),
              shownText("[[100.00 EGP]]"));

    reports->setRange(ui::DayRange{QDate(2025, 3, 1), QDate(2025, 3, 12)});
    settle();
    shell_->selectPage(ShellPage::home);
    settle();
    shell_->selectPage(ShellPage::reports);
    settle();
    EXPECT_EQ(shell_->builtPage(ShellPage::reports), reports);
    EXPECT_EQ(reports->state().range(), (ui::DayRange{QDate(2025, 3, 1), QDate(2025, 3, 12)}));
    auto* clear = find<QToolButton>("reports-range-clear");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear"));
    tap(clear);
    EXPECT_FALSE(reports->state().range());
    EXPECT_EQ(find<QToolButton>("reports-range-clear"), nullptr);
}

// The loans are read beside the report; their summary stands after the range
// and export cards, and a commit that changes them puts the new summary in
// that same place, whichever of the report and the loans answers first.
TEST_F(ReportsScreenTest, TheLoansSummaryKeepsItsPlaceAsTheLoansChange) {
    spend(2000, "2025-03-12T06:00:00Z", groceries);
    showPage();
    auto firstParts = [this] {
        QStringList names;
        QLayout* layout = find<QWidget>("reports-content")->layout();
        for (int i = 0; i < layout->count() && names.size() < 4; ++i) {
            if (QWidget* part = layout->itemAt(i)->widget()) names << part->objectName();
        }
        return names;
    };
    auto youOwe = [this] {
        auto* card = find<QWidget>("reports-loan-you-owe");
        return card ? card->findChild<QLabel*>("reports-loan-value")->text() : QString();
    };
    EXPECT_EQ(firstParts(),
              (QStringList{"tutorial-reports-summary", "reports-export", "reports-figures", "reports-chart-daily"}));
    const QStringList withLoans{"tutorial-reports-summary", "reports-export", "reports-loans", "reports-figures"};
    borrow(10000, amal, "2025-03-05T08:00:00Z");
    settle();
    EXPECT_EQ(firstParts(), withLoans);
    EXPECT_EQ(youOwe(), shownText("[[100.00 EGP]]"));
    borrow(5000, amal, "2025-03-06T08:00:00Z");
    settle();
    EXPECT_EQ(firstParts(), withLoans);
    EXPECT_EQ(youOwe(), shownText("[[150.00 EGP]]"));
    EXPECT_EQ(find<QWidget>("reports-content")->findChildren<QWidget*>(QStringLiteral("reports-loans")).size(), 1);
}

// The page is laid out once, when both the report and the loans are in: the
// figures stand where they are first painted, with no summary put in above
// them afterwards. The page tells a reader when it is complete.
TEST_F(ReportsScreenTest, TheFiguresDoNotMoveOnceTheyAreShown) {
    spend(2000, "2025-03-12T06:00:00Z", groceries);
    borrow(10000, amal, "2025-03-05T08:00:00Z");
    QWidget* root = open(1100, 900);
    page_ = new ReportsScreen(services(), root);
    // The figures' place among the page's parts, at every build that shows them.
    QList<int> figuresAt;
    QObject::connect(page_, &ReportsScreen::rebuilt, page_, [this, &figuresAt] {
        auto* figures = page_->findChild<QWidget*>(QStringLiteral("reports-figures"));
        if (figures) figuresAt << find<QWidget>("reports-content")->layout()->indexOf(figures);
    });
    page_->setClock(clock);
    root->layout()->addWidget(page_);
    EXPECT_TRUE(waitUntil([this] { return page_->isComplete(); }));
    settle();
    QLayout* parts = find<QWidget>("reports-content")->layout();
    ASSERT_NE(find<QWidget>("reports-loans"), nullptr);
    const int loansAt = parts->indexOf(find<QWidget>("reports-loans"));
    ASSERT_FALSE(figuresAt.isEmpty());
    EXPECT_EQ(figuresAt, QList<int>(figuresAt.size(), loansAt + 1)) << "right after the loans, from the first build";
    EXPECT_EQ(figuresAt.last(), parts->indexOf(find<QWidget>("reports-figures")));
}

// A page the frame keeps hidden takes no build per commit; shown again, it is
// built once, with what was committed meanwhile.
TEST_F(ReportsScreenTest, AHiddenPageIsBuiltWhenShownAgain) {
    spend(2000, "2025-03-12T06:00:00Z", groceries);
    ReportsScreen* reports = openShellOnReports();
    ASSERT_NE(reports, nullptr);
    reports->setClock(clock);
    settle();
    EXPECT_EQ(find<MoneyCard>("reports-figure-today")->amount(), 2000);
    shell_->selectPage(ShellPage::home);
    settle();
    QSignalSpy rebuilt(reports, &ReportsScreen::rebuilt);
    spend(500, "2025-03-12T07:00:00Z", groceries);
    spend(700, "2025-03-12T07:30:00Z", groceries);
    settle();
    EXPECT_FALSE(reports->isComputing());
    EXPECT_EQ(rebuilt.count(), 0);
    shell_->selectPage(ShellPage::reports);
    settle();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(find<MoneyCard>("reports-figure-today")->amount(), 3200);
    // Shown, it follows each commit as before.
    spend(300, "2025-03-12T07:45:00Z", groceries);
    settle();
    EXPECT_GT(rebuilt.count(), 1);
    EXPECT_EQ(find<MoneyCard>("reports-figure-today")->amount(), 3500);
}

TEST_F(ReportsScreenTest, TheRangeCardPicksARange) {
    spend(2000, "2025-02-12T06:00:00Z", groceries);
    ReportsScreen& page = showPage();
    EXPECT_EQ(find<ClampedLabel>("tutorial-reports-summary-subtitle")->text(), QStringLiteral("All time"));
    tap(find<QAbstractButton>("tutorial-reports-summary"));
    auto* picker = qobject_cast<ui::DateRangePickerSheet*>(topRoute());
    ASSERT_NE(picker, nullptr);
    picker->chooseDay(QDate(2025, 2, 1));
    picker->chooseDay(QDate(2025, 2, 28));
    tap(picker->confirmButton());
    EXPECT_EQ(page.state().range(), (ui::DayRange{QDate(2025, 2, 1), QDate(2025, 2, 28)}));
    auto* subtitle = find<ClampedLabel>("tutorial-reports-summary-subtitle");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), DisplayText::date(LocalCalendar::startOfDay(QDate(2025, 2, 1))) +
                                    QStringLiteral(" \u2013 ") +
                                    DisplayText::date(LocalCalendar::startOfDay(QDate(2025, 2, 28))));
    // The range past: the report is seen from its last day.
    EXPECT_EQ(find<MoneyCard>("reports-figure-month")->amount(), 2000);
    // Cancelling the picker changes nothing.
    tap(find<QAbstractButton>("tutorial-reports-summary"));
    tap(qobject_cast<ui::DateRangePickerSheet*>(topRoute())->cancelButton());
    EXPECT_EQ(page.state().range(), (ui::DayRange{QDate(2025, 2, 1), QDate(2025, 2, 28)}));
}

TEST_F(ReportsScreenTest, CsvExportOfTheRangeIsOwnerOnlyAndHandedOn) {
    TempFolder cache;
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    ReportDesktop desktop;
    DesktopServices::setOverride(&desktop);
    EntryDraft d = draft(EntryKind::expense, FinancialRole::standard, 1234, std::nullopt, "2025-03-12T06:00:00Z");
    d.description = QStringLiteral("Tea, \"green\"");
    repository->saveEntry(d);
    spend(500, "2025-02-01T06:00:00Z");  // outside the range
    ReportsScreen& page = showPage();
    page.setRange(ui::DayRange{QDate(2025, 3, 1), QDate(2025, 3, 31)});
    settle();
    QSignalSpy exported(&page, &ReportsScreen::exported);
    tap(find<QAbstractButton>("reports-export"));
    ASSERT_TRUE(waitUntil([&] { return exported.count() == 1; }));
    const QString path = exported.first().first().toString();
    const QFileInfo info(path);
    EXPECT_TRUE(info.absolutePath().startsWith(cache.path())) << path.toStdString();
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("fenmor-report-2025-03-12T08-00-00.000Z")));
    EXPECT_EQ(info.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(info.absolutePath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\"date\",\"type\",\"amount\""));
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 2);  // the header and the one entry of March
    EXPECT_TRUE(lines.at(1).contains("\"12.34\",\"EGP\",\"Cash\""));
    EXPECT_TRUE(lines.at(1).contains("\"Tea, \"\"green\"\"\""));
    EXPECT_EQ(desktop.copied, QStringList{path});
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(info.absolutePath())});
    // Written: the page says where, with the path on the clipboard.
    ASSERT_NE(snacks().current(), nullptr);
    EXPECT_EQ(snacks().current()->objectName(), QStringLiteral("report-export-saved"));
    EXPECT_EQ(snackText(), AppLocalizationsEn().reportExportSaved(path));

    // Without a desktop launcher the file is written all the same, and said so.
    desktop.answer = false;
    desktop.copied.clear();
    snacks().hideCurrent();
    settle();
    tap(find<QAbstractButton>("reports-export"));
    ASSERT_TRUE(waitUntil([&] { return exported.count() == 2; }));
    const QString second = exported.at(1).first().toString();
    EXPECT_TRUE(QFileInfo(second).isFile());
    EXPECT_EQ(desktop.copied, QStringList{second});
    ASSERT_NE(snacks().current(), nullptr);
    EXPECT_EQ(snacks().current()->objectName(), QStringLiteral("report-export-saved"));
    EXPECT_EQ(snackText(), AppLocalizationsEn().reportExportSaved(second));
    DesktopServices::setOverride(nullptr);
    if (previous.isEmpty()) {
        qunsetenv("XDG_CACHE_HOME");
    } else {
        qputenv("XDG_CACHE_HOME", previous);
    }
}

// The export reads and writes on a worker: the card says so and takes no
// second tap until the file is done, and a file that cannot be written is
// reported with the card free again.
TEST_F(ReportsScreenTest, CsvExportIsBusyUntilWrittenAndReportsAFailedWrite) {
    TempFolder cache;
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    ReportDesktop desktop;
    DesktopServices::setOverride(&desktop);
    spend(1234, "2025-03-12T06:00:00Z");
    ReportsScreen& page = showPage();
    QSignalSpy exported(&page, &ReportsScreen::exported);
    auto* card = find<QAbstractButton>("reports-export");
    ASSERT_NE(card, nullptr);
    const auto busyShown = [&] { return find<QWidget>("reports-export-busy")->isVisible(); };
    EXPECT_FALSE(busyShown());

    card->click();
    EXPECT_TRUE(page.isExporting());
    EXPECT_FALSE(card->isEnabled());
    EXPECT_TRUE(busyShown());
    page.exportCsv();  // a second start while the first runs does nothing
    ASSERT_TRUE(waitUntil([&] { return !page.isExporting(); }));
    settle();
    EXPECT_EQ(exported.count(), 1);
    EXPECT_TRUE(card->isEnabled());
    EXPECT_FALSE(busyShown());
    const QString path = exported.first().first().toString();
    EXPECT_EQ(QFileInfo(path).dir().entryList(QDir::Files).size(), 1);

    // The same name taken by a folder: the write fails on the worker.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    snacks().hideCurrent();
    settle();
    card->click();
    ASSERT_TRUE(waitUntil([&] { return !page.isExporting(); }));
    settle();
    EXPECT_EQ(exported.count(), 1);
    EXPECT_TRUE(card->isEnabled());
    EXPECT_FALSE(busyShown());
    ASSERT_NE(snacks().current(), nullptr);
    EXPECT_NE(snacks().current()->objectName(), QStringLiteral("report-export-saved"));
    EXPECT_FALSE(snackText().isEmpty());
    DesktopServices::setOverride(nullptr);
    if (previous.isEmpty()) {
        qunsetenv("XDG_CACHE_HOME");
    } else {
        qputenv("XDG_CACHE_HOME", previous);
    }
}

}  // namespace
}  // namespace fenmor::testing
