// The people page, an owner's own page and "Settle balance" as a user meets
// them: the sums and cards, the favourite star, a dropped card, the person
// and purpose layouts with their buttons and loan groups, the page's one
// scroll over loans and a long history, the loan sheet from a loan card,
// the allocation, release and settlement dialog, and the delete dialog's
// way to settlement.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QWheelEvent>

#include "support/event_loop.h"
#include "support/manual_time.h"
#include "support/shown_text.h"
#include "ui/accounts/accounts_fixture.h"
#include "ui/accounts/owner_details_page.h"
#include "ui/accounts/owners_screen.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/entity_card.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"

namespace fenmor::testing {
namespace {

// Drives the people page and the owner pages with clicks, keys and wheel events over a repository
// the fixture fills with owners, balances and loans. page() builds the people page; openDetails()
// then taps a card, waits for the loans read on a worker and swaps the entry sheet for a recorder
// that appends to `sheets`. Amounts are in hundredths, and checks follow settle() so that queued
// rebuilds are done. Tests that loop over languages or sizes close the routes and drop the window
// after each round, since the next page() has to start afresh while the repository keeps its data.
struct OpenedOwnerSheet {
    EntryKind kind;
    std::optional<FinancialRole> role;
    std::optional<QString> owner;
};

class OwnersScreenTest : public AccountsPageTest<OwnersScreen> {
protected:
    void clickIn(QWidget* root, const QString& key) {
        auto* button = root->findChild<QAbstractButton*>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Opens the owner's page from its card, with the entry sheet recorded.
    OwnerDetailsPage* openDetails(const QString& id) {
        QTest::mouseClick(card(id), Qt::LeftButton);
        settle();
        auto* details = find<OwnerDetailsPage>("owner-details");
        // When no page opened, null is returned and the callers' own assertions stop the test.
        if (details) {
            // The loans section fills in once the loans read on their worker arrive.
            EXPECT_TRUE(waitUntil([details] { return !details->readingLoans(); }));
            settle();
            // The opener belongs to the page just opened, so it is set again on every call, while
            // the records of earlier pages stay in `sheets`.
            details->setEntrySheetOpener(
                [this](QWidget*, EntryKind kind, const EntrySheetOptions& options, EntrySheetResult done) {
                    sheets.push_back({kind, options.initialFinancialRole, options.initialOwnerId});
                    // Answers at once with an empty result, so no caller is left waiting for a
                    // sheet that never appears. The callback may be empty.
                    if (done) done(std::nullopt);
                });
        }
        return details;
    }
    // The stored text as it is, not a parsed list, so the tests can check its order and exact
    // form.
    std::optional<QString> favorites() const { return repository->setting(settings_keys::favoriteOwnerIds); }
    // Titles in child order. A group without loans has no title, so an empty list means that the
    // person has no loans.
    QStringList groupTitles(QWidget* details) const {
        QStringList out;
        for (QLabel* label : details->findChildren<QLabel*>("loan-group-title")) out << label->text();
        return out;
    }

    std::vector<OpenedOwnerSheet> sheets;
};

TEST_F(OwnersScreenTest, TheSumsAndCardsOfEveryOwner) {
    page();
    // These sums count open loans, not balances: Basem's 5.00 is part of the 12.00, while Dina's
    // balance of -15.00 is in neither.
    EXPECT_EQ(find("people-owes-you")->findChild<AmountText*>()->text(), shownText("[[12.00 EGP]]"));
    EXPECT_EQ(find("people-you-owe")->findChild<AmountText*>()->text(), shownText("[[3.00 EGP]]"));
    EXPECT_EQ(page_->shownIds(), (QStringList{amal, trip, basem, carla, dina, eman}));
    struct Case {
        QString id;
        const char* subtitle;
        const char* balance;
    };
    // A person with an open loan shows both directions, even one at 0.00; without one only the
    // kind is named. Basem's loan leaves his balance at 0.00, so loans and balances are separate
    // figures.
    const std::vector<Case> cases{
        {amal, "Person", "[[0.00 EGP]]"},
        {trip, "Purpose", "[[20.00 EGP]]"},
        {basem, "You owe: [[0.00 EGP]]  ·  Owes you: [[5.00 EGP]]", "[[0.00 EGP]]"},
        {dina, "Person", "[[-15.00 EGP]]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(card(c.id)->subtitleLabel()->text(), shownText(c.subtitle));
        EXPECT_EQ(card(c.id)->findChild<ClampedLabel*>("owner-balance")->text(), shownText(c.balance));
    }
    // -1500 is the -15.00 above in hundredths. The expected colour comes from the function for
    // financial values, so the test holds under any theme.
    EXPECT_EQ(card(dina)->findChild<ClampedLabel*>("owner-balance")->color(), financialValueColor(page_, -1500));
}

// As the wallets page: the frame's hidden page is built once it is shown,
// with the balances of the last save, not on every save while hidden.
TEST_F(OwnersScreenTest, AHiddenPageIsBuiltOnceShownWithTheBalancesOfTheLastSave) {
    page();
    // Looks the card up on every call, because a rebuild replaces the cards and a kept label would
    // be stale.
    const auto balance = [&] { return card(dina)->findChild<ClampedLabel*>("owner-balance")->text(); };
    page_->hide();
    // Kept only to compare addresses. After the rebuild the old card may be gone, so it must not
    // be dereferenced.
    EntityCard* before = card(dina);
    expense(500, nullptr, dina);
    settle();
    EXPECT_EQ(card(dina), before) << "not built while hidden";
    EXPECT_EQ(balance(), shownText("[[-15.00 EGP]]"));
    expense(500, nullptr, dina);
    settle();
    page_->show();
    EXPECT_NE(card(dina), before) << "built as it shows";
    // One build takes in both saves: -15.00 less 5.00 twice is -25.00.
    EXPECT_EQ(balance(), shownText("[[-25.00 EGP]]"));
}

TEST_F(OwnersScreenTest, TheStarWritesTheFavouritesInInsertionOrder) {
    // Basem stands before Amal here although the page lists Amal first, so an order taken from the
    // page would show up in the checks below.
    repository->setSetting(settings_keys::favoriteOwnerIds,
                           QStringLiteral(R"([")") + basem + R"(",")" + amal + R"("])");
    page();
    // Finds the star anew each time, since a press can rebuild the cards.
    auto star = [this](const QString& id) { return card(id)->findChild<QToolButton*>("owner-star"); };
    EXPECT_EQ(star(basem)->toolTip(), "Remove from favorites");
    EXPECT_EQ(star(carla)->toolTip(), "Add to favorites");
    QTest::mouseClick(star(carla), Qt::LeftButton);
    settle();
    // A new favourite goes to the end, and the two already stored keep their places.
    EXPECT_EQ(favorites(), "[\"" + basem + "\",\"" + amal + "\",\"" + carla + "\"]");
    EXPECT_EQ(star(carla)->toolTip(), "Remove from favorites");
    QTest::mouseClick(star(basem), Qt::LeftButton);
    settle();
    // Taking one out closes the gap without reordering the rest.
    EXPECT_EQ(favorites(), "[\"" + amal + "\",\"" + carla + "\"]");
    EXPECT_EQ(star(basem)->toolTip(), "Add to favorites");
}

TEST_F(OwnersScreenTest, ADamagedFavouriteSettingShowsNoStarsAndTheFirstPressWritesOne) {
    // This is not valid JSON. It has to read as no favourites, and the press below then replaces
    // the whole text instead of adding to it.
    repository->setSetting(settings_keys::favoriteOwnerIds, QStringLiteral("{not a list"));
    page();
    for (EntityCard* c : page_->findChildren<EntityCard*>()) {
        // A card may come without a star, so those are passed over.
        if (QToolButton* star = c->findChild<QToolButton*>("owner-star")) {
            EXPECT_FALSE(star->property("favorite").toBool());
        }
    }
    page_->pressStar(dina);
    settle();
    EXPECT_EQ(favorites(), "[\"" + dina + "\"]");
}

TEST_F(OwnersScreenTest, ADroppedCardStoresTheNewOrder) {
    page();
    const QStringList before = page_->shownIds();
    // The target is a gap between cards, not a card: with six cards, 6 is the gap after the last
    // one. Amal moves from the front to the end and the others each move up by one.
    page_->dropCard(0, int(before.size()));
    settle();
    QStringList expected = before;
    expected.append(expected.takeFirst());
    EXPECT_EQ(page_->shownIds(), expected);
    QStringList stored;
    // The repository is checked as well as the page, because its order is what a page built later
    // would show.
    for (const Owner& owner : repository->owners()) stored << owner.id;
    EXPECT_EQ(stored, expected);
}

// A card held still opens the editor of its person once the button comes
// up; held and then moved it is dragged, and neither the long press nor a
// tap acts.
TEST_F(OwnersScreenTest, ALongPressEditsThePersonAndAHeldCardThatMovesIsOnlyDragged) {
    // Stands before page() and drives the hold below, so the long press is reached by advancing
    // time instead of waiting for it.
    ManualTime time;
    page();
    EntityCard* held = card(carla);
    ASSERT_NE(held, nullptr);
    const QPoint middle = held->rect().center();
    QTest::mousePress(held, Qt::LeftButton, {}, middle);
    time.advance(std::chrono::milliseconds(EntityCard::kLongPressMs));
    // The hold alone opens nothing yet, because the same hold may still turn into a drag. The
    // release decides.
    QTest::mouseRelease(held, Qt::LeftButton, {}, middle);
    settle();
    ASSERT_NE(find("entity-editor-dialog"), nullptr);
    EXPECT_EQ(find<QLabel>("dialog-title")->text(), QStringLiteral("Edit person"));
    EXPECT_EQ(find<QLineEdit>("entity-editor-name")->text(), QStringLiteral("Carla"));
    navigator().closeAll();
    settle();

    // Outside a column, so that the drag itself does not start.
    EntityCard alone(QStringLiteral("alone"), QColor(Qt::red), QStringLiteral("person"), QStringLiteral("Alone"),
                     QString());
    // The card is in no layout, so it gets its size by hand; the press point (150, 36) is its
    // middle.
    alone.resize(300, 72);
    QSignalSpy taps(&alone, &EntityCard::tapped);
    QSignalSpy longPresses(&alone, &EntityCard::longPressed);
    QSignalSpy drags(&alone, &EntityCard::dragStarted);
    const QPoint start(150, 36);
    QTest::mousePress(&alone, Qt::LeftButton, {}, start);
    // Past the long-press time, so a release without movement would now count as a long press.
    time.advance(std::chrono::milliseconds(EntityCard::kLongPressMs + 100));
    // Four times the distance at which Qt takes a movement for a drag, so the threshold is clearly
    // passed.
    const QPoint away = start + QPoint(0, 4 * QApplication::startDragDistance());
    // A move event has no button of its own, so the left button appears only among those held
    // down. Without it the card would see a plain hover.
    QMouseEvent move(QEvent::MouseMove, away, alone.mapToGlobal(away), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&alone, &move);
    QTest::mouseRelease(&alone, Qt::LeftButton, {}, away);
    EXPECT_EQ(drags.count(), 1);
    EXPECT_EQ(longPresses.count(), 0);
    EXPECT_EQ(taps.count(), 0);
}

TEST_F(OwnersScreenTest, APersonsPageShowsItsRowsButtonsAndLoanGroups) {
    struct Case {
        QString id;
        QStringList buttons;
        QStringList groups;
        const char* held;
    };
    // The buttons follow the open loans. Carla has one each way and gets both; Eman's borrow is
    // settled, so only the lent one has a button, though the settled loan keeps its group. Amal
    // has no loans and gets "owner-settle" alone.
    const std::vector<Case> cases{
        {amal, {"owner-settle"}, {}, "[[0.00 EGP]]"},
        {carla,
         {"owner-settle", "owner-repay-borrowed", "owner-receive-lent"},
         {"You owe", "Owes you"},
         "[[0.00 EGP]]"},
        {eman, {"owner-settle", "owner-receive-lent"}, {"Owes you", "Settled"}, "[[7.00 EGP]]"},
    };
    page();
    for (const Case& c : cases) {
        OwnerDetailsPage* details = openDetails(c.id);
        ASSERT_NE(details, nullptr);
        QStringList buttons;
        for (QPushButton* b : details->findChild<QWidget*>("owner-buttons")->findChildren<QPushButton*>()) {
            buttons << b->objectName();
        }
        EXPECT_EQ(buttons, c.buttons) << c.id.toStdString();
        EXPECT_EQ(groupTitles(details), c.groups) << c.id.toStdString();
        EXPECT_EQ(details->findChild<QWidget*>("owner-held")->findChild<ClampedLabel*>("balance-row-amount")->text(),
                  shownText(c.held));
        // The section is there even for Amal, who has no loans.
        EXPECT_NE(details->findChild<QWidget*>("owner-loans"), nullptr);
        EXPECT_NE(find("delete-person-menu"), nullptr);
        // The next round taps a card on the people page, so the owner's page above it has to go
        // first.
        navigator().closeAll();
        settle();
    }
}

TEST_F(OwnersScreenTest, ALoanCardOpensTheLoanSheet) {
    page();
    OwnerDetailsPage* details = openDetails(eman);
    ASSERT_NE(details, nullptr);
    const QList<LoanRecord> loans = repository->loans(eman);
    // One open and one settled loan, so the search below can find only one with nothing
    // outstanding.
    ASSERT_EQ(loans.size(), 2);
    EntityCard* settled = nullptr;
    for (const LoanRecord& loan : loans) {
        // A loan card is named "loan-" followed by the loan's id, which is how the tests below
        // find theirs too.
        if (loan.outstanding == 0) settled = details->findChild<EntityCard*>("loan-" + loan.id);
    }
    ASSERT_NE(settled, nullptr);
    EXPECT_TRUE(settled->titleLabel()->text().startsWith("Borrow \u00B7 "));
    EXPECT_EQ(settled->subtitleLabel()->text(), "Settled");
    QTest::mouseClick(settled, Qt::LeftButton);
    settle();
    EXPECT_EQ(topRouteKey(), "loan-details");
}

TEST_F(OwnersScreenTest, TheLoansPanelKeepsTheHeightItsContentNeedsAfterAReminderChange) {
    // Amal with three loans, one due: its sheet offers the reminder.
    EntryDraft due = draft(EntryKind::income, FinancialRole::borrow, 900, amal, "2025-03-11T08:00:00Z");
    due.dueAt = utc("2025-06-01T08:00:00Z");
    const QString dueEntry = repository->saveEntry(due);
    lend(400, amal, "2025-03-12T08:00:00Z");
    borrow(250, amal, "2025-03-13T08:00:00Z");
    // Tall enough for the whole panel above a few entry rows.
    page(1100, 1200);
    OwnerDetailsPage* details = openDetails(amal);
    ASSERT_NE(details, nullptr);
    auto* panel = details->findChild<QScrollArea*>(QStringLiteral("owner-page-scroll"));
    ASSERT_NE(panel, nullptr);
    // Run before and after the reminder change, so both states are held to the same rules.
    const auto fitsItsContent = [&] {
        // A scroll range of 0 means that the whole content fits.
        EXPECT_EQ(panel->verticalScrollBar()->maximum(), 0) << "the panel scrolls its own rows";
        EXPECT_GE(panel->height(), panel->widget()->minimumSizeHint().height());
        // Guards against a collapsed panel, which could meet the two checks above with almost no
        // height.
        EXPECT_GT(panel->height(), 100);
        // One scroll area around the panel: its own.
        int areas = 0;
        // Climbs from the content to the window. The panel itself is counted, so a second one
        // would mean nested scrolling.
        for (const QWidget* w = panel->widget(); w; w = w->parentWidget())
            areas += qobject_cast<const QScrollArea*>(w) ? 1 : 0;
        EXPECT_EQ(areas, 1);
    };
    fitsItsContent();
    const int before = panel->height();

    QString loanId;
    for (const LoanRecord& loan : repository->loans(amal)) {
        // Only one of Amal's three loans has a due date, and the reminder is offered only with
        // one.
        if (loan.dueAt) loanId = loan.id;
    }
    ASSERT_FALSE(loanId.isEmpty()) << dueEntry.toStdString();
    QTest::mouseClick(details->findChild<EntityCard*>("loan-" + loanId), Qt::LeftButton);
    settle();
    ASSERT_EQ(topRouteKey(), "loan-details");
    auto* reminder = navigator().topContent()->findChild<QComboBox*>(QStringLiteral("loan-reminder"));
    ASSERT_NE(reminder, nullptr);
    // The write rebuilds the page while the sheet covers it.
    const int choice = reminder->currentIndex() == 1 ? 2 : 1;
    reminder->setCurrentIndex(choice);
    // Qt sends activated() only for a user's choice, not for setCurrentIndex(), so it is emitted
    // by hand.
    emit reminder->activated(choice);
    settle();
    navigator().pop();
    settle();
    fitsItsContent();
    EXPECT_EQ(panel->height(), before);
}

TEST_F(OwnersScreenTest, TheEntriesStayWhereTheyWerePaintedWhenThePersonsLoansArrive) {
    struct Case {
        const char* language;
        int width;
        QString person;
        int loans;
    };
    // Wide and narrow windows, both reading directions, and a person without loans, for whom the
    // rows must not move either.
    const std::vector<Case> cases{{"en", 1100, carla, 2}, {"ar", 600, eman, 2}, {"en", 600, amal, 0}};
    // A row for the person with no loans.
    income(100, "2025-03-10T08:00:00Z", amal);
    for (const Case& c : cases) {
        const std::string name = std::string(c.language) + " " + c.person.toStdString();
        // Language and direction are set before page(), so the widgets are built with them from
        // the start.
        AppLocalizations::setActive(QLocale(QString::fromLatin1(c.language)));
        QApplication::setLayoutDirection(QString::fromLatin1(c.language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        page(c.width, 800);
        AppProviders* providers = AppProviders::find(page_);
        ASSERT_NE(providers, nullptr);
        QTest::mouseClick(card(c.person), Qt::LeftButton);
        // Laid out as first painted: the page's layouts run, while the
        // worker's result waits in the queue behind them.
        for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* details = find<OwnerDetailsPage>("owner-details");
        ASSERT_NE(details, nullptr) << name;
        // Makes sure that the loans are still outstanding; otherwise both positions would be taken
        // after their arrival and the test would prove nothing.
        ASSERT_TRUE(details->readingLoans()) << name;
        EXPECT_FALSE(providers->loans().isComputing()) << name << ": the whole ledger's loans are read";
        QWidget* content = details->findChild<QScrollArea*>("owner-page-scroll")->widget();
        QAbstractItemView& rows = details->list().view();
        // Measured within the scrolled content, so the scroll position has no part in it. The
        // first index is fetched on each call because the model may have been refilled.
        const auto firstRowY = [&] {
            const QModelIndex first = rows.model()->index(0, 0);
            return rows.viewport()->mapTo(content, rows.visualRect(first).topLeft()).y();
        };
        ASSERT_GT(rows.model()->rowCount(), 0) << name;
        const int painted = firstRowY();

        ASSERT_TRUE(waitUntil([details] { return !details->readingLoans(); })) << name;
        settle();
        // The loan cards lie above the rows, so an unchanged position means that their room was
        // already set aside.
        EXPECT_EQ(firstRowY(), painted) << name;
        int shown = 0;
        for (EntityCard* loanCard : details->findChildren<EntityCard*>()) {
            // Other cards can be on the page too; the name's prefix picks out the loans.
            if (!loanCard->objectName().startsWith("loan-")) continue;
            ++shown;
            bool ownLoan = false;
            // Each card must belong to this person. Together with the count below, a loan of
            // somebody else cannot pass unnoticed.
            for (const LoanRecord& loan : repository->loans(c.person))
                ownLoan |= loanCard->objectName() == "loan-" + loan.id;
            EXPECT_TRUE(ownLoan) << name << " " << loanCard->objectName().toStdString();
        }
        EXPECT_EQ(shown, c.loans) << name;
        navigator().closeAll();
        window_.reset();
        settle();
    }
}

// Whether `card` is wholly on screen: no ancestor clips any of it.
bool whollyShown(const QWidget* card) { return card->visibleRegion().boundingRect() == card->rect(); }

TEST_F(OwnersScreenTest, EveryLoanCardLiesWholeOnThePagesOneScrollAboveTheEntries) {
    struct Case {
        const char* language;
        int width;
        int height;
        int extraLoans;  // more open loans for Carla, half each way
        bool allShownAtOnce;
    };
    // The repository is shared by all rounds and loans are only ever added, so extraLoans must not
    // fall from one row to the next.
    const std::vector<Case> cases{
        {"en", 1100, 800, 0, true},
        {"ar", 600, 800, 0, true},
        {"en", 1100, 800, 8, false},
        {"ar", 600, 800, 8, false},
    };
    // Counts across the rounds: the third adds eight loans, and the fourth finds them there and
    // adds none.
    int added = 0;
    for (const Case& c : cases) {
        const std::string name =
            std::string(c.language) + " " + std::to_string(c.width) + " +" + std::to_string(c.extraLoans);
        for (; added < c.extraLoans; ++added) {
            // Even numbers lend and odd ones borrow, so the eight extra loans are four each way.
            if (added % 2 == 0) {
                lend(100 + added, carla, "2025-03-11T08:00:00Z");
            } else {
                borrow(100 + added, carla, "2025-03-11T09:00:00Z");
            }
        }
        AppLocalizations::setActive(QLocale(QString::fromLatin1(c.language)));
        QApplication::setLayoutDirection(QString::fromLatin1(c.language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        page(c.width, c.height);
        OwnerDetailsPage* details = openDetails(carla);
        ASSERT_NE(details, nullptr) << name;
        QWidget* heading = details->findChild<QWidget*>("owner-transactions-heading");
        ASSERT_NE(heading, nullptr);
        QList<EntityCard*> loanCards;
        for (EntityCard* card : details->findChildren<EntityCard*>()) {
            if (card->objectName().startsWith("loan-")) loanCards << card;
        }
        // Carla starts with two loans, so the rounds expect 2 and then 10 cards.
        ASSERT_EQ(loanCards.size(), 2 + c.extraLoans) << name;
        bool allShown = true;
        for (EntityCard* card : loanCards) {
            // Read before this card is scrolled to. Once one card was cut off the result stays
            // false, whatever the scrolling below uncovers.
            allShown = allShown && whollyShown(card);
            // The card scrolls with the entries' heading, on the page's own
            // scroll, and ends above it.
            QScrollArea* area = nullptr;
            // Stops at the nearest scroll area above the card. One around the loans alone would be
            // found first and fail the next check.
            for (QWidget* w = card->parentWidget(); w && !area; w = w->parentWidget())
                area = qobject_cast<QScrollArea*>(w);
            ASSERT_NE(area, nullptr) << name;
            ASSERT_TRUE(area->widget()->isAncestorOf(heading)) << name << ": the loans scroll apart from the entries";
            // Both edges are mapped into the same content widget, so the comparison holds wherever
            // the page is scrolled.
            EXPECT_LE(card->mapTo(area->widget(), QPoint(0, card->height())).y(),
                      heading->mapTo(area->widget(), QPoint(0, 0)).y())
                << name;
            // Scrolled to, it shows whole.
            area->ensureWidgetVisible(card, 0, 0);
            settle();
            EXPECT_TRUE(whollyShown(card)) << name << " " << card->titleLabel()->text().toStdString();
        }
        EXPECT_EQ(allShown, c.allShownAtOnce) << name;
        navigator().closeAll();
        window_.reset();
        settle();
    }
}

TEST_F(OwnersScreenTest, ALongHistoryIsReadAPageAtATimeAsThePageScrollsDown) {
    // Two full pages and one row more, so the third read brings a single row and the end of the
    // list is reached.
    const int total = 2 * EntryListModel::kPageSize + 1;
    for (int i = 0; i < total; ++i) expense(100 + i, nullptr, amal);
    page(1100, 800);
    OwnerDetailsPage* details = openDetails(amal);
    ASSERT_NE(details, nullptr);
    auto* scroll = details->findChild<QScrollArea*>(QStringLiteral("owner-page-scroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    EntryListView& view = details->list().view();
    const EntryListModel& model = details->list().model();
    // One height stands for all rows; the expected list heights below are multiples of it.
    const int rowHeight = view.sizeHintForRow(0);

    // One page, all of it laid out on the page's scroll; the view itself
    // never scrolls, nor reads on because it shows its last row.
    EXPECT_EQ(model.rowCount(), EntryListModel::kPageSize);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(details->list().height(), EntryListModel::kPageSize * rowHeight);
    // The scroll range is the content's height less the visible part. It exceeds what the rows
    // alone would give because the header and loans share the same scroll.
    EXPECT_GT(bar->maximum(), EntryListModel::kPageSize * rowHeight - scroll->height());

    // A wheel turn over the rows is left to the page (Qt hands an event
    // the rows ignore on to the page's scroll).
    const QPoint over = view.viewport()->rect().center();
    // -120 is one notch downwards. The event goes straight to the rows' viewport, so its accepted
    // flag afterwards tells whether they took it.
    QWheelEvent wheel(over, view.viewport()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_FALSE(wheel.isAccepted());

    // Keys move through the rows and the page follows the current one.
    bar->setValue(0);
    view.setFocus();
    view.setCurrentIndex(model.index(0, 0));
    for (int i = 0; i < 20; ++i) QTest::keyClick(&view, Qt::Key_Down);
    settle();
    ASSERT_EQ(view.currentIndex().row(), 20);
    const QRect row = view.visualRect(view.currentIndex());
    // Mapped to the page's viewport, where the row must lie wholly between the top and bottom
    // edges after twenty steps down.
    const QPoint rowTop = view.viewport()->mapTo(scroll->viewport(), row.topLeft());
    EXPECT_GE(rowTop.y(), 0);
    EXPECT_LE(rowTop.y() + row.height(), scroll->viewport()->height());
    // Moving through the rows does not read on either; only nearing the end of the page does.
    EXPECT_EQ(model.rowCount(), EntryListModel::kPageSize);

    // A commit elsewhere rebuilds the page where the user is.
    bar->setValue(1500);
    income(500);
    settle();
    // A rebuild that emptied the page first would send the scroll position back to 0.
    EXPECT_EQ(bar->value(), 1500);
    EXPECT_EQ(model.rowCount(), EntryListModel::kPageSize);

    // Near the end, the next page; the one after only at the next end.
    bar->setValue(bar->maximum());
    settle();
    // The added rows put the end out of reach again, so one arrival at the bottom reads one page
    // and not all the rest.
    EXPECT_EQ(model.rowCount(), 2 * EntryListModel::kPageSize);
    EXPECT_EQ(details->list().height(), 2 * EntryListModel::kPageSize * rowHeight);
    bar->setValue(bar->maximum());
    settle();
    // The last page holds the single remaining row.
    EXPECT_EQ(model.rowCount(), total);
}

// A person with more loans than the window holds: the page opens at its top,
// with the focus on its first button, before and after the loans arrive,
// and Tab goes down the page from there to the entries.
TEST_F(OwnersScreenTest, APageWithManyLoansOpensAtItsTop) {
    const QString busy = addOwner(QStringLiteral("Farid"), OwnerKind::person);
    for (int i = 0; i < 24; ++i) {
        // Every third loan is borrowed, so the 24 split into 8 borrowed and 16 lent and both
        // groups are filled.
        if (i % 3 == 0) {
            borrow(100 + i, busy, "2025-03-11T08:00:00Z");
        } else {
            lend(100 + i, busy, "2025-03-11T09:00:00Z");
        }
    }
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        AppLocalizations::setActive(QLocale(QString::fromLatin1(language)));
        QApplication::setLayoutDirection(QString::fromLatin1(language) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        page(1100, 700);
        QTest::mouseClick(card(busy), Qt::LeftButton);
        // As in the test of the first painted position: layouts run while the loans still wait in
        // the queue.
        for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* details = find<OwnerDetailsPage>("owner-details");
        ASSERT_NE(details, nullptr);
        auto* scroll = details->findChild<QScrollArea*>(QStringLiteral("owner-page-scroll"));
        ASSERT_NE(scroll, nullptr);
        // The focus is checked along with the position, since a scroll area follows a focus that
        // moves and could leave the top because of it.
        const auto atTop = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            EXPECT_EQ(focus->objectName(), "owner-settle");
        };
        atTop("as first painted");
        ASSERT_TRUE(waitUntil([details] { return !details->readingLoans(); }));
        settle();
        atTop("with the loans");
        // A range larger than the viewport means content more than two windows tall, so staying at
        // the top is not a given.
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), scroll->viewport()->height()) << "the loans fill the window";

        // Tab passes every loan card before it reaches the entries.
        int cards = 0;
        QWidget* focus = QApplication::focusWidget();
        // The limit of 80 ends the walk should Tab never reach the entries; the 24 cards and the
        // few buttons fit well within it.
        for (int step = 0; step < 80 && focus != &details->list().view(); ++step) {
            // The key goes to the widget that has the focus now, which is read again after every
            // step.
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (focus->objectName().startsWith("loan-")) ++cards;
        }
        EXPECT_EQ(focus, &details->list().view());
        // As many stops on cards as there are loans: none is skipped on the way down.
        EXPECT_EQ(cards, repository->loans(busy).size());
        navigator().closeAll();
        window_.reset();
        settle();
    }
}

// A person renamed through its page's own menu: the bar says the new name.
TEST_F(OwnersScreenTest, APersonRenamedFromItsPageShowsTheNewNameInTheBar) {
    page();
    OwnerDetailsPage* details = openDetails(carla);
    ASSERT_NE(details, nullptr);
    // Taken while the owner's page is on top. The editor opened later becomes the top route, but
    // the title must still be read from this one.
    ui::RouteEntry* route = navigator().topRoute();
    ASSERT_NE(route, nullptr);
    // The bar is whatever lies in the route's layer but outside the page's own content. Empty
    // labels are left out, so the list holds just the title.
    const auto barTitle = [&] {
        QStringList out;
        for (const QLabel* label : route->layer()->findChildren<QLabel*>()) {
            if (!details->isAncestorOf(label) && !label->text().isEmpty()) out << label->text();
        }
        return out;
    };
    ASSERT_EQ(barTitle(), QStringList{"Carla"});
    click("delete-person-menu");
    click("delete-menu-edit");
    ASSERT_EQ(topRouteKey(), "entity-editor-dialog");
    find<QLineEdit>("entity-editor-name")->setText("Carla Haddad");
    click("entity-editor-save");
    settle();
    // The stored name is checked first, so a failure below points at the bar and not at the save.
    ASSERT_EQ(ownerBalance(carla).owner.name, "Carla Haddad");
    ASSERT_EQ(topRouteKey(), "owner-details-page");
    EXPECT_EQ(barTitle(), QStringList{"Carla Haddad"});
}

TEST_F(OwnersScreenTest, APurposesPageShowsRemainingAndAnEditButton) {
    page();
    OwnerDetailsPage* details = openDetails(trip);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->findChild<EntityBalanceHeader*>("owner-balance-header")->amountLabel()->text(),
              shownText("[[20.00 EGP]]"));
    EXPECT_EQ(details->findChild<QWidget*>("owner-loans"), nullptr);
    EXPECT_EQ(find("delete-person-menu"), nullptr);
    ASSERT_NE(find("owner-edit"), nullptr);
    // A purpose still lists its entries, although it has no loans section.
    EXPECT_EQ(details->list().model().rowCount(), 1);

    // Made a person in the editor, the page turns into a person's page.
    click("owner-edit");
    ASSERT_EQ(topRouteKey(), "entity-editor-dialog");
    click("entity-editor-person");
    click("entity-editor-save");
    // Trip is second in the stored order, hence index 1.
    EXPECT_EQ(repository->owners().at(1).kind, OwnerKind::person);
    // The same page object is asked again: it changes its layout in place and is not replaced by a
    // new page.
    EXPECT_NE(details->findChild<QWidget*>("owner-held"), nullptr);
    EXPECT_NE(details->findChild<QWidget*>("owner-loans"), nullptr);
    EXPECT_NE(find("delete-person-menu"), nullptr);
}

TEST_F(OwnersScreenTest, SettleOpensTheRepaymentSheetWhenOnlyLoansAreOpen) {
    page();
    // Basem's balance is 0.00 and his one open loan is lent, so settling can only mean that he
    // pays back.
    ASSERT_NE(openDetails(basem), nullptr);
    click("owner-settle");
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].kind, EntryKind::income);
    EXPECT_EQ(sheets[0].role, FinancialRole::lendRepayment);
    EXPECT_EQ(sheets[0].owner, basem);
    navigator().closeAll();
    settle();
    ASSERT_NE(openDetails(carla), nullptr);
    // With loans open both ways, "owner-settle" starts with what is owed to the person, so it
    // opens the same sheet as the repay button. The loop below checks both records, indexes 1 and
    // 2; index 0 is Basem's.
    click("owner-repay-borrowed");
    click("owner-settle");
    ASSERT_EQ(sheets.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(sheets[i].kind, EntryKind::expense);
        EXPECT_EQ(sheets[i].role, FinancialRole::borrowRepayment);
        EXPECT_EQ(sheets[i].owner, carla);
    }
}

TEST_F(OwnersScreenTest, TheSettlementDialogRefusesMoreThanTheBalanceAndSettlesIt) {
    page();
    OwnerDetailsPage* details = openDetails(dina);
    ASSERT_NE(details, nullptr);
    click("owner-settle");
    ASSERT_EQ(topRouteKey(), "position-dialog");
    EXPECT_EQ(find<QLabel>("position-balance")->text(), shownText("Balance: [[-15.00 EGP]]"));
    auto* actions = find<QComboBox>("position-action");
    // A person with a balance gets three actions; with a balance of zero there are two, as the
    // next test shows.
    EXPECT_EQ(actions->count(), 3);
    EXPECT_EQ(actions->currentText(), "Settle balance");
    auto* wallets = find<QComboBox>("position-wallet");
    EXPECT_EQ(wallets->count(), 2);  // the archived wallet is not offered
    EXPECT_EQ(wallets->itemText(0), "Cash");
    auto* amount = find<QLineEdit>("position-amount");
    // The amount is filled in without its sign: a balance of -15.00 is settled by 15.00.
    EXPECT_EQ(amount->text(), "15.00");

    // One hundredth too much is the smallest excess. The refusal appears inside the dialog, which
    // stays open for another try.
    amount->setText("15.01");
    click("position-save");
    EXPECT_EQ(find<QLabel>("position-error")->text(),
              "The settlement amount exceeds this person's current balance. Check the amount and try again.");
    amount->setText("0");
    click("position-save");
    EXPECT_EQ(find<QLabel>("position-error")->text(), "Enter a valid positive amount");
    amount->setText("15.00");
    click("position-save");
    EXPECT_EQ(find("position-dialog"), nullptr);
    // -1500 and the settled 1500 make exactly 0.
    EXPECT_EQ(ownerBalance(dina).balance, 0);
    EXPECT_EQ(snackText(), "Saved");
    // The page under the dialog shows the new balance without being opened again.
    EXPECT_EQ(details->findChild<QWidget*>("owner-held")->findChild<ClampedLabel*>("balance-row-amount")->text(),
              shownText("[[0.00 EGP]]"));
}

TEST_F(OwnersScreenTest, AllocateAndReleaseThroughTheDialogAndARefusedReleaseSaysWhy) {
    page();
    ASSERT_NE(openDetails(amal), nullptr);
    click("owner-settle");
    ASSERT_EQ(topRouteKey(), "position-dialog");
    auto* actions = find<QComboBox>("position-action");
    // Amal's balance is zero, so there is nothing to settle, and the dialog starts on allocating
    // with an empty amount.
    EXPECT_EQ(actions->count(), 2);
    EXPECT_EQ(actions->currentText(), "Allocate money");
    EXPECT_TRUE(find<QLineEdit>("position-amount")->text().isEmpty());
    find<QLineEdit>("position-amount")->setText("40");
    find<QComboBox>("position-wallet")->setCurrentIndex(0);
    click("position-save");
    // The typed 40 has no decimals and is still read as 40.00, stored as 4000.
    EXPECT_EQ(ownerBalance(amal).balance, 4000);
    EXPECT_EQ(snackText(), "Saved");
    // The first message has to go, or the check of the refusal below could read the old "Saved".
    snacks().hideCurrent();
    settle();

    click("owner-settle");
    ASSERT_EQ(topRouteKey(), "position-dialog");
    EXPECT_EQ(find<QComboBox>("position-action")->count(), 3);  // now a person with a balance
    find<QComboBox>("position-action")->setCurrentIndex(1);     // release
    // More than the 40.00 just allocated. The dialog lets it through and closes, and the refusal
    // then comes as a message with the balance unchanged.
    find<QLineEdit>("position-amount")->setText("50");
    click("position-save");
    EXPECT_EQ(find("position-dialog"), nullptr);
    EXPECT_EQ(ownerBalance(amal).balance, 4000);
    // The repository refuses a release beyond what Amal holds in the wallet.
    EXPECT_FALSE(snackText().isEmpty());
    EXPECT_NE(snackText(), "Saved");
}

TEST_F(OwnersScreenTest, TheDeleteDialogLeadsToSettlement) {
    page();
    ASSERT_NE(openDetails(dina), nullptr);
    click("delete-person-menu");
    click("delete-menu-delete");
    click("entity-delete-confirm");  // refused: Dina's balance is not zero
    // A refused delete leaves the dialog open, and the same button now has another task, so it is
    // clicked twice under one name.
    ASSERT_EQ(topRouteKey(), "entity-delete-dialog");
    click("entity-delete-confirm");  // "Go to Settlement"
    EXPECT_EQ(topRouteKey(), "position-dialog");
}

TEST_F(OwnersScreenTest, ANameWithMarkupShowsAsTyped) {
    const QString bold = addOwner(QStringLiteral("<b>Zed</b>"), OwnerKind::person);
    income(100, "2025-03-11T08:00:00Z", bold);
    page();
    OwnerDetailsPage* details = openDetails(bold);
    ASSERT_NE(details, nullptr);
    bool titled = false;
    // Searches the whole route, title bar included. The flag makes the test fail if no label
    // carries the name, since the loop would then check nothing.
    for (QLabel* label : find("owner-details-page")->findChildren<QLabel*>()) {
        if (label->text() == "<b>Zed</b>") {
            titled = true;
            // text() returns the tags whether or not they are rendered, so the format has to be
            // checked too. QLabel's default would take this name for rich text and show it in
            // bold.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(titled);
    click("owner-settle");
    EXPECT_EQ(find<QLabel>("dialog-title")->text(), "<b>Zed</b>");
    EXPECT_EQ(find<QLabel>("dialog-title")->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace fenmor::testing
