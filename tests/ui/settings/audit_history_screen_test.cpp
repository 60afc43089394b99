// The audit history as the settings page opens it, over a seeded ledger: the
// rows newest first with their titles and times, the list read a page at a
// time as it scrolls, the snapshot it stays while open, the detail dialog of
// a row in English and Arabic, and a failed read that shows nothing.

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "support/shown_text.h"
#include "ui/home_fixture.h"
#include "ui/kit/dialog_frame.h"
#include "ui/settings/audit_history_screen.h"
#include "ui/settings/settings_screen.h"

namespace fenmor::testing {
namespace {

// Drives the real settings page over the ledger that HomeTest seeds. The helpers open the page
// through its tile and read results back from the list model or, by object name, from the detail
// dialog. Most tests first write history, then call showSettings() and openHistory(), in that
// order, because an open page does not take in later rows.
class AuditHistoryTest : public HomeTest {
protected:
    // Times show in the local zone: Cairo, two hours ahead of UTC in March.
    void SetUp() override {
        // The zone is set before the base fixture builds anything and reset only after it is torn
        // down, so all that the fixture creates lives under one zone.
        LocalCalendar::setZone(QTimeZone("Africa/Cairo"));
        HomeTest::SetUp();
    }
    void TearDown() override {
        HomeTest::TearDown();
        LocalCalendar::resetZone();
    }
    // Sets the active texts and the layout direction together, since the direction does not follow
    // from setActive() here. The tests call it before showSettings(), so the widgets are built in
    // that language.
    void useLanguage(const char* language) {
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(QString::fromLatin1(language) == QStringLiteral("ar") ? Qt::RightToLeft
                                                                                               : Qt::LeftToRight);
    }
    // Opens a new window and puts a settings page into it. The page is a child of root, so it is
    // not deleted here, and settings_ points to the page of the latest call.
    SettingsScreen& showSettings() {
        QWidget* root = open(900, 800);
        settings_ = new SettingsScreen(services(), root);
        root->layout()->addWidget(settings_);
        settle();
        return *settings_;
    }
    // Goes through a click on the tile, so the wiring from settings to the page is tested too. The
    // result is null when no page came up, which is why callers assert it first.
    AuditHistoryScreen* openHistory() {
        find<QAbstractButton>(QStringLiteral("settings-audit"))->click();
        settle();
        return find<AuditHistoryScreen>(QStringLiteral("audit-history"));
    }
    // Lists only the rows the model has read so far; for a long log that is less than the whole
    // table.
    static QStringList titles(const AuditHistoryScreen& page) {
        QStringList out;
        for (int row = 0; row < page.model().rowCount(); ++row) {
            out << page.model().index(row).data(AuditLogModel::TitleRole).toString();
        }
        return out;
    }
    // Finds the first loaded row with this action code. As the list is newest first, that is the
    // latest such row; -1 means none has been read.
    static int rowOf(const AuditHistoryScreen& page, const QString& action) {
        for (int row = 0; row < page.model().rowCount(); ++row) {
            if (page.model().rowAt(row).value(QStringLiteral("action")).toString() == action) return row;
        }
        return -1;
    }
    // The detail dialog's field rows as "label=value", and its effect lines.
    QStringList fieldsOf(const QString& section) const {
        QStringList out;
        auto* box = find(section);
        // A missing section gives an empty list, so a comparison with expected rows fails cleanly
        // instead of reading through null.
        if (!box) return out;
        const auto labels = box->findChildren<QLabel*>(QStringLiteral("audit-field-label"));
        const auto values = box->findChildren<QLabel*>(QStringLiteral("audit-field-value"));
        // Labels and values are paired by their position among the children, so the n-th label
        // belongs to the n-th value. The shorter list ends the loop.
        for (int i = 0; i < labels.size() && i < values.size(); ++i) out << labels[i]->text() + "=" + values[i]->text();
        return out;
    }
    // Returns an empty list both for a missing section and for one without effect lines; tests
    // that care about the difference look for the section itself.
    QStringList effectsOf(const QString& section) const {
        QStringList out;
        if (auto* box = find(section)) {
            for (const QLabel* line : box->findChildren<QLabel*>(QStringLiteral("audit-effect-line")))
                out << line->text();
        }
        return out;
    }
    // Writes straight into the table, past the repository, so that many rows need no real entries.
    // They share one time and have null images; the ids bulk-0, bulk-1 and so on keep them apart.
    void addAuditRows(int count, const QString& at) {
        for (int i = 0; i < count; ++i) {
            sql::exec(repository->database(),
                      "INSERT INTO audit_log (id, at, action, entity, entity_id, before_json, after_json)"
                      " VALUES (?, ?, 'posted', 'recurring_occurrence', 't1', NULL, NULL)",
                      QStringLiteral("bulk-%1").arg(i), at);
        }
    }
    // An expense of 25.00 on the cash wallet for Food, then edited to 40.00
    // for Amal without a category, one minute later.
    QString expenseEdited() {
        // Occurs at 07:30Z, which the detail shows as 09:30 in Cairo. This is the entry's own
        // date, separate from the time of the audit row, which comes from the clock.
        EntryDraft d =
            draft(EntryKind::expense, FinancialRole::standard, 2500, std::nullopt, "2025-03-12T07:30:00.000Z");
        d.categoryId = category(QStringLiteral("category.food"));
        // The clock is moved before each save, so the creation and the edit get different times
        // and their newest-first order is certain.
        clock.advanceMillis(60000);
        const QString id = repository->saveEntry(d);
        d.amount = 4000;
        d.ownerId = amal;
        d.categoryId.reset();
        clock.advanceMillis(60000);
        // Passing the id makes this an edit of the saved entry. The log then holds a creation and
        // an edit, the latter with a before and an after image.
        repository->saveEntry(d, {.id = id});
        return id;
    }

    // Set by showSettings() and not owned here; it is not to be used once the window is gone.
    SettingsScreen* settings_ = nullptr;
};

// Creates, edits and deletes one expense, then checks order, titles and time of the rows, and that
// the open page keeps the list it started with.
TEST_F(AuditHistoryTest, TheTileOpensEveryRowNewestFirstAndThePageStaysASnapshot) {
    const QString id = expenseEdited();
    // A third minute on the clock: created at 08:01, edited at 08:02, deleted at 08:03 UTC.
    clock.advanceMillis(60000);
    repository->deleteEntry(id);
    showSettings();
    const int depth = navigator().depth();

    AuditHistoryScreen* page = openHistory();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(navigator().depth(), depth + 1);
    EXPECT_EQ(topRouteKey(), QStringLiteral("audit-history-page"));
    const QStringList shown = titles(*page);
    // The seeded ledger brings rows of its own, so only a minimum is required before the first six
    // are compared.
    ASSERT_GE(shown.size(), 6);
    EXPECT_EQ(shown.mid(0, 6),
              (QStringList{"Deleted · Transactions", "Edited · Transactions", "Created · Transactions",
                           "Created · Person or purpose", "Created · Person or purpose", "Created · Wallet"}));
    // 08:03 UTC is 10:03 in Cairo.
    EXPECT_EQ(page->model().index(0).data(AuditLogModel::SubtitleRole).toString(), shownText("[[2025-03-12 10:03]]"));
    // This short log must be complete at once, without scrolling.
    EXPECT_EQ(shown.size(), repository->auditLog().size());

    // Written while the page is open: not shown until it is opened again.
    clock.advanceMillis(60000);
    // Adds a newer row to the log behind the open page.
    expense(100);
    settle();
    EXPECT_EQ(titles(*page), shown);

    // Leaving and opening the page again is what refreshes it; the new expense must then be on
    // top.
    navigator().pop();
    settle();
    EXPECT_EQ(navigator().depth(), depth);
    page = openHistory();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(titles(*page).first(), QStringLiteral("Created · Transactions"));
}

// The list starts with one page and reads another each time its end is reached, until the model
// has no more. The ids are then compared with the full log.
TEST_F(AuditHistoryTest, ALongLogIsReadAPageAtATimeAsTheListScrolls) {
    // All 230 rows have the same time, so the pages are cut between equal times; a row repeated or
    // dropped at a cut would show in the id comparison at the end.
    addAuditRows(230, QStringLiteral("2020-01-01T00:00:00.000Z"));
    const int total = int(repository->auditLog().size());
    showSettings();
    AuditHistoryScreen* page = openHistory();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->model().rowCount(), AuditLogModel::kPageSize);

    // Reaching the end of the rows read so far reads one page more.
    page->view().scrollToBottom();
    settle();
    EXPECT_EQ(page->model().rowCount(), 2 * AuditLogModel::kPageSize);
    // The limit of ten scrolls keeps the test from running forever if reading stops making
    // progress; the check after the loop then fails.
    for (int scrolls = 0; page->model().canFetchMore({}) && scrolls < 10; ++scrolls) {
        page->view().scrollToBottom();
        settle();
    }
    EXPECT_FALSE(page->model().canFetchMore({}));
    EXPECT_EQ(page->model().rowCount(), total);
    QStringList ids;
    for (int row = 0; row < page->model().rowCount(); ++row) ids << page->model().rowAt(row).value("id").toString();
    QStringList expected;
    // The repository's full read is the reference for content and order alike, not only for the
    // count.
    for (const QVariantMap& row : repository->auditLog()) expected << row.value("id").toString();
    EXPECT_EQ(ids, expected);
}

// Opens the edited row by mouse and by keyboard and compares the whole dialog with the stored
// change, once for each language over the same data.
TEST_F(AuditHistoryTest, TappingARowShowsItsDetailInBothLanguages) {
    struct Case {
        const char* language;
        QString cash;  // the seeded wallet, named as the lists name it
        QStringList before;
        QStringList after;
        const char* title;
        const char* technical;
    };
    const QString english = QStringLiteral("Cash");
    const QString arabic = QString::fromUtf8("نقدي");
    const Case cases[] = {
        {"en",
         english,
         {"Transaction type=Expense", "Amount=[[25.00 EGP]]", "Wallet=" + english, "Person or purpose=Personal funds",
          "Category=Food", "Date=[[2025-03-12 09:30]]"},
         {"Transaction type=Expense", "Amount=[[40.00 EGP]]", "Wallet=" + english, "Person or purpose=Amal",
          "Category=No category"},
         "Details",
         "Technical details"},
        {"ar",
         arabic,
         {"نوع المعاملة=مصروف", "المبلغ=[[25.00 EGP]]", "المحفظة=" + arabic, "الشخص أو الغرض=أموالي الشخصية",
          "الفئة=طعام", "التاريخ=[[2025-03-12 09:30]]"},
         {"نوع المعاملة=مصروف", "المبلغ=[[40.00 EGP]]", "المحفظة=" + arabic, "الشخص أو الغرض=Amal", "الفئة=بدون فئة"},
         "التفاصيل",
         "تفاصيل تقنية"},
    };
    // Written once, before the loop: the stored rows are the same for both languages and only
    // their display changes.
    expenseEdited();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        useLanguage(c.language);
        showSettings();
        AuditHistoryScreen* page = openHistory();
        ASSERT_NE(page, nullptr);
        const int edited = rowOf(*page, QStringLiteral("edited"));
        ASSERT_GE(edited, 0);
        // A click on the row opens it.
        page->view().scrollTo(page->model().index(edited));
        // visualRect() is in viewport coordinates, so the click goes to the viewport. The row was
        // scrolled into view first, as otherwise its centre could lie outside the visible part.
        const QRect at = page->view().visualRect(page->model().index(edited));
        QTest::mouseClick(page->view().viewport(), Qt::LeftButton, {}, at.center());
        settle();

        auto* dialog = find<ui::DialogFrame>(QStringLiteral("audit-detail-dialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialog-title"))->text(), QString::fromUtf8(c.title));
        // The detail is only for reading, so the frame's action button is hidden and the dialog is
        // closed by its cancel button.
        EXPECT_FALSE(dialog->actionButton()->isVisibleTo(dialog));
        // Takes the lines by value, so the case table stays as written while the copy is converted
        // for comparison.
        const auto shown = [](QStringList lines) {
            for (QString& line : lines) line = shownText(line);
            return lines;
        };
        EXPECT_EQ(fieldsOf(QStringLiteral("audit-section-before")), shown(c.before));
        EXPECT_EQ(fieldsOf(QStringLiteral("audit-section-after")), shown(c.after));
        // The before posting has no owner and ends with the wallet; the edit set Amal, so the
        // after line carries the name as a third part.
        EXPECT_EQ(effectsOf(QStringLiteral("audit-section-before")),
                  QStringList{shownText("[[\u221225.00 EGP]] · ") + c.cash});
        EXPECT_EQ(effectsOf(QStringLiteral("audit-section-after")),
                  QStringList{shownText("[[\u221240.00 EGP]] · ") + c.cash + " · Amal"});

        // The raw JSON waits behind its collapsed tile.
        auto* toggle = dialog->findChild<QToolButton*>(QStringLiteral("audit-technical-toggle"));
        auto* raw = dialog->findChild<QPlainTextEdit*>(QStringLiteral("audit-technical-text"));
        ASSERT_TRUE(toggle && raw);
        EXPECT_EQ(toggle->text(), QString::fromUtf8(c.technical));
        // Visibility is asked relative to the dialog, which tells whether the text itself is
        // hidden, whatever the state of the window.
        EXPECT_FALSE(raw->isVisibleTo(dialog));
        toggle->click();
        settle();
        EXPECT_TRUE(raw->isVisibleTo(dialog));
        // Opened, the box is as high as its text: every line shows, nothing
        // scrolls inside it (the dialog scrolls instead).
        EXPECT_EQ(raw->verticalScrollBar()->maximum(), 0);
        // The layout of a plain text edit gives its document height in lines, not pixels, hence
        // the multiplication by the line spacing below.
        const int lines = int(raw->document()->documentLayout()->documentSize().height());
        // Before and after image stand on separate lines, so there are at least two, and more when
        // long JSON wraps.
        EXPECT_GE(lines, 2);
        EXPECT_GE(raw->viewport()->height(), lines * raw->fontMetrics().lineSpacing());
        // The expected raw text comes from the model's row, which proves that the dialog shows the
        // stored JSON without formatting it anew.
        const QVariantMap stored = page->model().rowAt(edited);
        EXPECT_EQ(raw->toPlainText(),
                  stored.value("before_json").toString() + "\n" + stored.value("after_json").toString());

        dialog->cancelButton()->click();
        settle();
        EXPECT_EQ(find<ui::DialogFrame>(QStringLiteral("audit-detail-dialog")), nullptr);
        // Cancel closes only the dialog; the history page must still be the top route.
        EXPECT_EQ(topRouteKey(), QStringLiteral("audit-history-page"));

        // Enter opens the current row too.
        page->view().setCurrentIndex(page->model().index(edited));
        // The key goes to the view itself and acts on the current index set just before, without a
        // click.
        QTest::keyClick(&page->view(), Qt::Key_Return);
        settle();
        EXPECT_NE(find<ui::DialogFrame>(QStringLiteral("audit-detail-dialog")), nullptr);
        // Drops the window with the dialog still open, so the next language starts from new
        // widgets. The page and dialog pointers are dead from here on.
        window_.reset();
        settle();
    }
}

// Follows the dialog's height through three states: limited by the window, tall enough for all of
// its content, and limited again after the window shrinks.
TEST_F(AuditHistoryTest, TheDetailDialogGrowsWithItsTechnicalPartUpToTheWindowAndFollowsItsHeight) {
    expenseEdited();
    showSettings();
    AuditHistoryScreen* page = openHistory();
    ASSERT_NE(page, nullptr);
    // Opens the row directly, since clicks and keys are covered by the test above.
    page->openRow(rowOf(*page, QStringLiteral("edited")));
    settle();
    auto* dialog = find<ui::DialogFrame>(QStringLiteral("audit-detail-dialog"));
    ASSERT_NE(dialog, nullptr);
    // The dialog's parent is the area it is laid out in, so the height limits are measured against
    // this widget and not against the window.
    QWidget* layer = dialog->parentWidget();
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("audit-detail-scroll"));
    ASSERT_TRUE(layer && scroll);
    // Taken while the technical part is still collapsed, as the baseline for the growth check.
    const int closedHeight = dialog->height();
    dialog->findChild<QToolButton*>(QStringLiteral("audit-technical-toggle"))->click();
    settle();
    settle();
    // Opened, the detail is taller than the window: the dialog takes all the
    // window leaves it (24 above and below), and only then does it scroll.
    EXPECT_GT(dialog->height(), closedHeight);
    // The 48 is the margin of 24 on both sides, and 2 is tolerance. In a layer 800 high the dialog
    // must come out between 750 and 752.
    EXPECT_GE(dialog->height(), layer->height() - 48 - 2);
    EXPECT_LE(dialog->height(), layer->height() - 48);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

    // A window tall enough shows the whole detail without scrolling.
    window_->resize(900, 1800);
    settle();
    settle();
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    // Strictly below the limit: the dialog takes what its content needs and does not fill the tall
    // window.
    EXPECT_LT(dialog->height(), layer->height() - 48);
    // A shorter window again: the dialog shrinks to it and scrolls.
    window_->resize(900, 520);
    settle();
    settle();
    // The limit moves with the window: a layer 520 high would leave at most 472, so the opened
    // text has to scroll again.
    EXPECT_LE(dialog->height(), layer->height() - 48);
    EXPECT_GE(dialog->height(), layer->height() - 48 - 2);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// A narrow window gives the dialog less than its widest: the label column,
// the values and the technical title stay inside the dialog, and its Cancel
// stays on screen, in both directions, at a phone-like width and a desktop one.
TEST_F(AuditHistoryTest, TheDetailDialogKeepsItsContentInsideItAtEveryWidth) {
    expenseEdited();
    for (const char* language : {"en", "ar"}) {
        // Each language is tried at both widths, four runs in all, because a part that fits from
        // left to right may run out on the other side when mirrored.
        for (const QSize window : {QSize(600, 800), QSize(1360, 760)}) {
            SCOPED_TRACE(std::string(language) + " at " + std::to_string(window.width()));
            useLanguage(language);
            showSettings();
            // Resized before the history is opened, so the dialog is laid out at this width from
            // the start.
            window_->resize(window);
            settle();
            AuditHistoryScreen* page = openHistory();
            ASSERT_NE(page, nullptr);
            page->openRow(rowOf(*page, QStringLiteral("edited")));
            settle();
            settle();
            auto* dialog = find<ui::DialogFrame>(QStringLiteral("audit-detail-dialog"));
            ASSERT_NE(dialog, nullptr);
            QWidget* layer = dialog->parentWidget();
            // The dialog's own rectangle, starting at 0,0; the parts below are mapped into the
            // same coordinates.
            const QRect inside = dialog->rect();
            std::vector<QWidget*> shown;
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                // Hidden and empty labels are left out, as their geometry says nothing about what
                // the user sees.
                if (label->isVisibleTo(dialog) && !label->text().isEmpty()) shown.push_back(label);
            }
            // The title of the technical part is a tool button, so the search for labels does not
            // find it and it is added by hand.
            shown.push_back(dialog->findChild<QToolButton*>(QStringLiteral("audit-technical-toggle")));
            // Guards against a loop over next to nothing, which would pass without checking the
            // content.
            ASSERT_GT(shown.size(), 4U);
            for (QWidget* part : shown) {
                const QRect at(part->mapTo(dialog, QPoint(0, 0)), part->size());
                // This is about width: the top left corner and the right edge must be inside,
                // while a bottom edge may run past the dialog. QRect's right() is the last column
                // inside, so equality is allowed.
                EXPECT_TRUE(inside.contains(at.topLeft()) && at.right() <= inside.right())
                    << part->objectName().toStdString() << " at " << at.x() << ".." << at.right() << " in "
                    << inside.width();
            }
            auto* cancel = dialog->findChild<QAbstractButton*>(QStringLiteral("audit-detail-cancel"));
            ASSERT_NE(cancel, nullptr);
            const QRect button(cancel->mapTo(layer, QPoint(0, 0)), cancel->size());
            // The button is checked in the layer's coordinates with its whole rectangle, so being
            // cut off at the bottom of a low window fails as well.
            EXPECT_TRUE(layer->rect().contains(button))
                << button.y() << "+" << button.height() << " in " << layer->height();
            // Each combination builds its window from scratch; the widget pointers of this pass
            // end here.
            window_.reset();
            settle();
        }
    }
}

// A row whose JSON is cut short must still open: no sections, just the stored text.
TEST_F(AuditHistoryTest, RowsWithoutReadableJsonOpenWithOnlyTheRawText) {
    // Inserted directly, because the repository would not write half a JSON text. The year 2099
    // puts the row on top, so it can be opened as row 0.
    sql::exec(repository->database(),
              "INSERT INTO audit_log (id, at, action, entity, entity_id, before_json, after_json)"
              " VALUES ('bad', '2099-01-01T00:00:00.000Z', 'reordered', 'categories', 'all', '{\"ids\":', NULL)");
    showSettings();
    AuditHistoryScreen* page = openHistory();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(titles(*page).first(), QStringLiteral("Reordered · Details"));
    page->openRow(0);
    settle();
    ASSERT_NE(find<ui::DialogFrame>(QStringLiteral("audit-detail-dialog")), nullptr);
    EXPECT_EQ(find(QStringLiteral("audit-section-before")), nullptr);
    EXPECT_EQ(find(QStringLiteral("audit-section-after")), nullptr);
    // The broken text is shown as stored, and the null after-image adds only the newline.
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("audit-technical-text"))->toPlainText(),
              QStringLiteral("{\"ids\":\n"));
}

// Makes the read of the log fail and checks that the caller's callback still runs, no route is
// pushed, no snack appears, and the error ends up in the diagnostic log.
TEST_F(AuditHistoryTest, AFailedReadOpensNoPageAndShowsNoMessage) {
    // The failure is recorded as unhandled, here on a log of the test's own:
    // without a reporter installed its code would wait in the process-wide
    // queue and be replayed into the next test's log.
    TempFolder logFolder;
    const std::unique_ptr<DiagnosticEventLog> log = DiagnosticEventLog::open(logFolder.path(), clock);
    CrashReporter reporter(log.get());
    CrashReporter::install(&reporter);
    // Runs on each way out, including an early return from a failed assertion. It is declared
    // after the reporter and therefore runs before the reporter is destroyed, so no dangling
    // pointer stays installed.
    const auto uninstall = qScopeGuard([] { CrashReporter::uninstall(); });

    showSettings();
    const int depth = navigator().depth();
    // Without its table the query fails, while the settings page is already open and unaffected.
    sql::exec(repository->database(), "ALTER TABLE audit_log RENAME TO audit_log_gone");
    bool closed = false;
    // Called directly and not through the tile, so the test can pass its own callback and see that
    // it runs although no page was opened.
    SettingsScreen::showAudit(settings_, [&] { closed = true; });
    settle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(navigator().depth(), depth);
    EXPECT_EQ(snacks().current(), nullptr);
    // The table gets its name back before the fixture is torn down.
    sql::exec(repository->database(), "ALTER TABLE audit_log_gone RENAME TO audit_log");
    const QList<DiagnosticEvent> recorded = log->entries();
    // Exactly one event: the failure is recorded once, not again at another level.
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.first().code, DiagnosticEventCode::uncaughtAsyncError);
}

}  // namespace
}  // namespace fenmor::testing
