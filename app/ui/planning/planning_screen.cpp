/*
 * Shows the recurring templates and the budgets as two sections of cards and runs the actions and
 * editors behind them. build makes both sections from the providers' current values, and a card's
 * handlers hold a copy of its template or its budget's id, so they do not depend on the list they
 * came from. Reads for the editors and the history run directly on this thread, while writes go
 * through the writer thread and report back later. Code that resumes after a sheet, a dialog or a
 * write must check that what it touches is still there, through StillShown or a QPointer.
 */
#include "ui/planning/planning_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "core/display_text.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "l10n/built_in_names.h"
#include "repositories/finance_repository.h"
#include "services/analytics.h"
#include "ui/design.h"
#include "ui/kit/action_sheet.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/planning/planning_page_parts.h"
#include "ui/planning/planning_recurring_form.h"
#include "ui/planning/planning_screen_model.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

using planningparts::BudgetCard;
using planningparts::choiceBox;
using planningparts::EditorForm;
using planningparts::editorForm;
using planningparts::emptyLine;
using planningparts::fieldBlock;
using planningparts::fillChoices;
using planningparts::pickDay;
using planningparts::pickerRow;
using planningparts::PlanningCard;
using planningparts::RecurringFields;
using planningparts::saveAndClose;
using planningparts::scrollingForm;
using planningparts::sectionList;
using planningparts::showEditor;
using planningparts::showError;

// sectionList sets the column's own spacing to 0, so this gap is added after each card, the last
// one included.
constexpr int kCardGap = 12;

// Asked for on each call and not kept in a member, so text made later, as in a callback, is in the
// language active by then.
const AppLocalizations& texts() { return AppLocalizations::active(); }

}  // namespace

PlanningScreen::PlanningScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), clock_(&SystemClock::instance()) {
    setObjectName(QStringLiteral("planning-screen"));
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    column_ = scrollingPageColumn(this, QStringLiteral("planning-scroll"), 8);

    // The currency is followed along with the two lists because the cards hold finished amount
    // texts, which would otherwise go stale when it changes.
    rebuilds_.follow({&providers_->recurring(), &providers_->budgets(), &providers_->setting(settings_keys::currency)});
    // The first build reads providers_ and adds to column_, so it comes after both are set.
    rebuilds_.now();
}

PlanningScreen::~PlanningScreen() = default;

QString PlanningScreen::pageTitle(const AppLocalizations& t) { return t.planningTitle(); }

// Two things can be missing: the setting may not have been read yet, which makes `data` null, or
// it was read and holds no value. Both reach currencyFrom as an empty optional, so callers get a
// currency in either case.
QString PlanningScreen::currency() const {
    const auto* data = providers_->setting(settings_keys::currency).value().data();
    return currencyFrom(data ? *data : std::nullopt);
}

// Makes the headings and cards from scratch in the layout that renew hands back. Nothing on a card
// is updated in place, so whatever it shows has to be read from the providers here.
void PlanningScreen::build() {
    const AppLocalizations& t = texts();
    QVBoxLayout* layout = section_.renew(column_, QStringLiteral("planning-content"));
    QWidget* section = section_.widget();
    layout->addWidget(new SectionHeading({.title = t.planningRecurringHeading(),
                                          .actionLabel = t.add(),
                                          .onAction = [this] { editRecurring(); },
                                          .objectName = QStringLiteral("planning-recurring-heading")},
                                         section));
    layout->addWidget(buildRecurring(section));
    layout->addSpacing(12);
    layout->addWidget(new SectionHeading({.title = t.planningBudgetsHeading(),
                                          .actionLabel = t.add(),
                                          .onAction = [this] { editBudget(); },
                                          .objectName = QStringLiteral("planning-budgets-heading")},
                                         section));
    layout->addWidget(buildBudgets(section));
    layout->addSpacing(32);
    // Keeps the sections at the top when they are shorter than the page.
    layout->addStretch(1);
}

// Hands back a widget in each case: the failure or loading line, the empty line, or the cards.
QWidget* PlanningScreen::buildRecurring(QWidget* parent) {
    const AppLocalizations& t = texts();
    QWidget* list = nullptr;
    QVBoxLayout* column = nullptr;
    const AsyncValue<QList<RecurringTemplate>>& value = providers_->recurring().value();
    // Past this line the value has data, so value.data() can be dereferenced. A value with both
    // data and an error passes too: its cards stay on the page instead of giving way to the error
    // line.
    if (!sectionList(QStringLiteral("planning-recurring"), value, parent, list, column)) return list;
    if (value.data()->isEmpty()) {
        column->addWidget(emptyLine(QStringLiteral("planning-recurring-empty"), t.planningNoRecurring(), list));
        return list;
    }
    const QString ledgerCurrency = currency();
    // Read once, so the subtitle and the overdue colour of all cards are judged against the same
    // moment.
    const UtcTime now = clock_->now();
    for (const RecurringTemplate& recurring : *value.data()) {
        auto* card = new PlanningCard(list);
        card->setObjectName(QStringLiteral("recurring-") + recurring.id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(16);
        auto* icon = new QLabel(card);
        // Drawn for the screen's pixel ratio, so the 24 pixel icon stays sharp on a dense display.
        icon->setPixmap(ui::IconFont::pixmap(recurringIcon(recurring.kind), 24, ui::KitTheme::current().primary,
                                             devicePixelRatioF()));
        row->addWidget(icon);
        auto* textColumn = new QVBoxLayout;
        textColumn->setSpacing(2);
        auto* title = new ClampedLabel(recurring.name, 1, card);
        title->setObjectName(QStringLiteral("recurring-title"));
        setPixelFont(title, 15, true);
        textColumn->addWidget(title);
        auto* subtitle = new ClampedLabel(recurringSubtitle(t, recurring, now), 2, card);
        subtitle->setObjectName(QStringLiteral("recurring-subtitle"));
        // An overdue next due stands out in the error colour, its word beside the date.
        const bool overdue = recurringOverdue(recurring, now);
        subtitle->setColor(overdue ? ui::KitTheme::current().error : ui::KitTheme::current().onSurfaceVariant);
        textColumn->addWidget(subtitle);
        // The text takes the spare width, while the icon and the amount keep their own.
        row->addLayout(textColumn, 1);
        auto* amount = new QLabel(DisplayText::amount(recurring.amount, ledgerCurrency), card);
        amount->setObjectName(QStringLiteral("recurring-amount"));
        setPixelFont(amount, 15, true);
        row->addWidget(amount);
        // The card's text sits in child labels and not in the button itself, so assistive tools
        // get its name from here.
        card->setAccessibleName(recurring.name);
        // Both handlers copy the template, since `recurring` refers into the provider's list,
        // which can change before the tap comes.
        card->onTap = [this, recurring] { editRecurring(recurring); };
        card->onLongPress = [this, recurring] { showRecurringActions(recurring); };
        column->addWidget(card);
        column->addSpacing(kCardGap);
    }
    return list;
}

// Built like the recurring list, but a budget card takes no taps: its delete button is its one
// action.
QWidget* PlanningScreen::buildBudgets(QWidget* parent) {
    const AppLocalizations& t = texts();
    QWidget* list = nullptr;
    QVBoxLayout* column = nullptr;
    const AsyncValue<QList<BudgetStatus>>& value = providers_->budgets().value();
    if (!sectionList(QStringLiteral("planning-budget"), value, parent, list, column)) return list;
    if (value.data()->isEmpty()) {
        column->addWidget(emptyLine(QStringLiteral("planning-budget-empty"), t.planningNoBudgets(), list));
        return list;
    }
    const QString ledgerCurrency = currency();
    // The handle can be empty; the cards are still built, and the delete handler checks it.
    UiLedger repository = providers_->findRepository();
    for (const BudgetStatus& budget : *value.data()) {
        auto* card = new BudgetCard(list);
        card->setObjectName(QStringLiteral("budget-") + budget.id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(12);
        auto* textColumn = new QVBoxLayout;
        textColumn->setSpacing(6);
        auto* title = new ClampedLabel(builtInCategoryName(t, budget.categorySystemKey, budget.categoryName), 1, card);
        title->setObjectName(QStringLiteral("budget-title"));
        setPixelFont(title, 15, true);
        textColumn->addWidget(title);
        auto* amounts = new QLabel(budgetAmountsText(budget, ledgerCurrency, card->layoutDirection()), card);
        amounts->setObjectName(QStringLiteral("budget-amounts"));
        textColumn->addWidget(amounts);
        auto* bar = new QProgressBar(card);
        bar->setObjectName(QStringLiteral("budget-progress"));
        bar->setRange(0, 1000);
        // A progress bar takes whole numbers, so the share is shown in thousandths: 0.2567 becomes
        // 257 of 1000. setValue ignores a number outside the range, so this relies on
        // budgetProgress staying between 0 and 1.
        bar->setValue(int(std::lround(budgetProgress(budget) * 1000)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        // The bar's fill says at a glance whether the limit was passed.
        {
            const ui::KitTheme& theme = ui::KitTheme::current();
            QPalette palette = bar->palette();
            // One role of the bar's own palette is changed and the palette set back, so its other
            // colours stay as they were.
            palette.setColor(QPalette::Highlight, budgetOverspent(budget) ? theme.error : theme.primary);
            bar->setPalette(palette);
        }
        textColumn->addWidget(bar);
        row->addLayout(textColumn, 1);
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("budget-delete"));
        remove->setIcon(ui::IconFont::icon(QStringLiteral("delete_outline")));
        remove->setIconSize(QSize(22, 22));
        remove->setToolTip(t.planningDelete());
        remove->setAccessibleName(t.planningDelete());
        remove->setAutoRaise(true);
        // Copied for the handler, which runs long after this loop's reference has ended.
        const QString id = budget.id;
        // At once, without a question or a message; the list follows the change.
        connect(remove, &QToolButton::clicked, this, [repository, id] {
            if (!repository) return;
            // Through the writer thread, which commits off this one.
            ui::whenWritten(repository.get(),
                            repository.write([id](FinanceRepository& ledger) { ledger.deleteBudget(id); }),
                            [](QFuture<void> written) {
                                try {
                                    // Called for the outcome and not for the wait: it throws again
                                    // here what the write threw. Uncaught, that exception would
                                    // escape into the event loop.
                                    written.waitForFinished();
                                } catch (...) {
                                    captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
                                }
                            });
        });
        row->addWidget(remove, 0, Qt::AlignVCenter);
        column->addWidget(card);
        column->addSpacing(kCardGap);
    }
    return list;
}

// The message is dropped when the page is no longer shown or has no overlay host above it, so
// callers need not check first.
void PlanningScreen::showFailure(const QString& message) {
    if (!ui::StillShown(this)) return;
    if (ui::OverlayHost* host = ui::OverlayHost::of(this)) host->snackBars().show({.message = message});
}

void PlanningScreen::showRecurringActions(const RecurringTemplate& recurring) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !ui::StillShown(this)) return;
    // Taken while the page is shown and tested again when the answer comes, since the user may
    // have left the page with the sheet open.
    const ui::StillShown shown(this);
    ui::showActionSheet(host->navigator(),
                        {.title = recurring.name,
                         .actions = recurringActions(texts(), recurring),
                         .objectName = QStringLiteral("recurring-actions")},
                        [this, shown, recurring](std::optional<QString> code) {
                            // An empty answer does nothing, and `shown` is tested before `this` is
                            // used.
                            if (code && shown) runRecurringAction(recurring, *code);
                        });
}

// Turns a code from the action sheet into its work; a code that matches no branch does nothing.
// The writes run later on another thread, so they take the id and the due time by value and touch
// no widget.
void PlanningScreen::runRecurringAction(const RecurringTemplate& recurring, const QString& code) {
    UiLedger repository = providers_->findRepository();
    if (!repository) return;
    const ui::StillShown shown(this);
    DiagnosticEventLog* log = providers_->eventLog();
    // Has to be called inside a catch block, because std::current_exception() is null outside one.
    // Both uses below do so.
    const auto failed = [this, shown] {
        const QString message = recurringFailureMessage(texts(), std::current_exception());
        if (shown) showFailure(message);
    };
    // A write, through the writer thread, which commits off this one; `then`
    // once it is made.
    auto attempt = [this, repository, failed](std::function<void(FinanceRepository&)> write,
                                              std::function<void()> then = {}) {
        // attempt returns before the write is made, so the callback holds its own copies of
        // `failed` and `then`.
        ui::whenWritten(this, repository.write(std::move(write)), [failed, then](QFuture<void> written) {
            try {
                written.waitForFinished();
            } catch (...) {
                // Leaves before `then`, which must run for a write that succeeded and not for this
                // one.
                failed();
                return;
            }
            if (then) then();
        });
    };
    const QString id = recurring.id;
    // The due time of the template the user acted on. It goes with the id to posting and skipping,
    // and is not read again when the write runs.
    const UtcTime due = recurring.nextDue;
    if (code == QStringLiteral("post")) {
        // Posting asks first, while skip, pause, resume and delete go straight to the write.
        // Without a host there is nowhere to ask, so nothing is posted.
        ui::OverlayHost* host = ui::OverlayHost::of(this);
        if (!host) return;
        const AppLocalizations& t = texts();
        ui::showConfirmDialog(
            host->navigator(),
            {.dialog = {.title = t.planningPostNow(),
                        .cancelLabel = t.planningCancel(),
                        .actionLabel = t.planningPostNow(),
                        .objectName = QStringLiteral("recurring-post-dialog")},
             .message = t.planningPostQuestion(),
             .keyboardOnAction = true},
            [shown, attempt, log, id, due](bool confirmed) {
                // The answer comes later: a refusal, or a page that is no longer shown, ends here,
                // before `attempt` uses the page.
                if (!confirmed || !shown) return;
                // The event is recorded in `then`, so a posting that failed leaves no record of
                // having been processed; skipping does the same.
                attempt([id, due](FinanceRepository& ledger) { ledger.postRecurring(id, due); },
                        [log, id] { recordDiagnosticEvent(log, DiagnosticEventCode::recurringProcessed, id); });
            });
    } else if (code == QStringLiteral("skip")) {
        attempt([id, due](FinanceRepository& ledger) { ledger.skipRecurring(id, due); },
                [log, id] { recordDiagnosticEvent(log, DiagnosticEventCode::recurringProcessed, id); });
    } else if (code == QStringLiteral("pause") || code == QStringLiteral("resume")) {
        // Both codes share one write: "resume" passes true and "pause" passes false.
        attempt([id, active = code == QStringLiteral("resume")](FinanceRepository& ledger) {
            ledger.setRecurringActive(id, active);
        });
    } else if (code == QStringLiteral("history")) {
        // The history is read on this thread without a future, so its exceptions arrive here
        // directly and get the same message as a failed write.
        try {
            showRecurringHistory(recurring);
        } catch (...) {
            failed();
        }
    } else if (code == QStringLiteral("delete")) {
        attempt([id](FinanceRepository& ledger) { ledger.deleteRecurring(id); });
    }
}

// Lets an exception from the read pass to runRecurringAction, which shows it.
void PlanningScreen::showRecurringHistory(const RecurringTemplate& recurring) {
    UiLedger repository = providers_->findRepository();
    if (!repository) return;
    // Read before the sheet is made, so a read that throws leaves nothing half built.
    const QList<RecurringOccurrenceRecord> history = repository->recurringHistory(recurring.id);
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    // The last early exit; from here on the sheet is built and shown.
    if (!host || !ui::StillShown(this)) return;
    const AppLocalizations& t = texts();
    const ScrollingSheet parts =
        scrollingSheetColumn(QStringLiteral("recurring-history-sheet"), QString(), QMargins(0, 0, 0, 16), 0);
    QWidget* sheet = parts.sheet;
    QWidget* content = parts.body;
    QVBoxLayout* column = parts.column;
    column->addWidget(sheetTitle(t.planningHistory(), content));
    // Captures by reference, which holds because the lambda is used up before this method returns.
    auto addRow = [&](const QString& key, const QString& title, const QString& subtitle) {
        auto* row = new QWidget(content);
        row->setObjectName(key);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(16, 8, 16, 8);
        rowColumn->setSpacing(2);
        auto* titleLabel = new QLabel(title, row);
        titleLabel->setObjectName(QStringLiteral("history-row-title"));
        rowColumn->addWidget(titleLabel);
        // Without a subtitle no label is made, so the "no earlier" row has no blank second line.
        if (!subtitle.isEmpty()) {
            auto* subtitleLabel = mutedLabel(subtitle, row);
            subtitleLabel->setObjectName(QStringLiteral("history-row-subtitle"));
            rowColumn->addWidget(subtitleLabel);
        }
        column->addWidget(row);
    };
    // This row comes from the template and not from the history, so the sheet has at least two
    // rows: with no records it is followed by the "no earlier" line, and with three records there
    // are four rows.
    addRow(QStringLiteral("history-pending"), t.planningStatusPending(), DisplayText::date(recurring.nextDue));
    if (history.isEmpty()) addRow(QStringLiteral("history-none"), t.planningNoEarlier(), {});
    for (const RecurringOccurrenceRecord& record : history) {
        addRow(QStringLiteral("history-occurrence"), occurrenceStatusLabel(t, record.status),
               DisplayText::date(record.dueAt));
    }
    column->addStretch(1);
    host->navigator().showSheet<bool>(sheet,
                                      {.objectName = QStringLiteral("recurring-history"), .heightFraction = 0.6});
}

// Without a template the editor starts a new one. The order counts: read the lists, make the
// state, fill the fields, connect them, show the dialog, and connect the save last, as it needs
// the route.
void PlanningScreen::editRecurring(const std::optional<RecurringTemplate>& recurring) {
    UiLedger repository = providers_->findRepository();
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!repository || !host) return;
    const AppLocalizations& t = texts();
    QList<WalletBalance> wallets;
    QList<OwnerBalance> owners;
    QList<Category> categories;
    // One try covers the three reads, so the editor does not open with some of its lists missing.
    try {
        wallets = repository->walletBalances();
        owners = repository->ownerBalances();
        categories = repository->categories();
    } catch (...) {
        showFailure(localizedUiError(t, std::current_exception()));
        return;
    }
    // Without wallets the wallet box would have nothing to offer, so no editor opens.
    if (!ui::StillShown(this) || wallets.isEmpty()) return;
    // Shared because the handlers of the form, the picker and the save go on using it after this
    // method has returned.
    auto state = std::make_shared<RecurringEditorState>(wallets, owners, categories, recurring, clock_->now());

    const EditorForm editor = editorForm(t.planningRecurringHeading(), QStringLiteral("recurring-editor"));
    ui::DialogFrame* dialog = editor.dialog;
    QWidget* form = editor.form;
    const RecurringFields parts = planningparts::addRecurringFields(editor.fields, form, *state, t);
    planningparts::followRecurringFields(parts, form, state);

    dialog->setBody(scrollingForm(form));
    planningparts::connectNextDuePicker(parts.nextDue, form, QPointer<ui::OverlayHost>(host), clock_, state);

    auto route = showEditor(host, dialog, this);
    planningparts::connectRecurringSave(dialog, route, state, repository, parts);
    // Comes last, when the dialog is on the host and can take the focus.
    parts.name->setFocus();
}

// Follows the steps of editRecurring with the form written out in place. It takes no budget, so it
// makes new ones and does not edit those on the page.
void PlanningScreen::editBudget() {
    UiLedger repository = providers_->findRepository();
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!repository || !host) return;
    const AppLocalizations& t = texts();
    QList<Category> categories;
    try {
        categories = repository->categories();
    } catch (...) {
        showFailure(localizedUiError(t, std::current_exception()));
        return;
    }
    // A budget is saved with a category, so without categories no editor opens.
    if (!ui::StillShown(this) || categories.isEmpty()) return;
    auto state = std::make_shared<BudgetEditorState>(categories, clock_->now());

    const EditorForm editor = editorForm(t.planningNewBudget(), QStringLiteral("budget-editor"));
    ui::DialogFrame* dialog = editor.dialog;
    QWidget* form = editor.form;
    QVBoxLayout* fields = editor.fields;

    auto* amount = new QLineEdit;
    amount->setObjectName(QStringLiteral("budget-amount-field"));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
    auto* amountError = errorLabel(form, QStringLiteral("budget-amount-error"));
    fieldBlock(fields, t.amount(), amount, amountError, form);

    auto* category = choiceBox(QStringLiteral("budget-category"), nullptr);
    fillChoices(category, state->categoryChoices(t), state->categoryId);
    auto* categoryError = errorLabel(form, QStringLiteral("budget-category-error"));
    fieldBlock(fields, t.category(), category, categoryError, form);

    auto* start = pickerRow(QStringLiteral("budget-start"), form);
    fields->addWidget(start);
    auto* endRow = new QWidget(form);
    auto* endLayout = new QHBoxLayout(endRow);
    endLayout->setContentsMargins(0, 0, 0, 0);
    auto* end = pickerRow(QStringLiteral("budget-end"), endRow);
    endLayout->addWidget(end, 1);
    // Has two jobs, depending on the state: it clears a chosen end, or opens the end picker when
    // there is none.
    auto* endTrailing = new QToolButton(endRow);
    endTrailing->setObjectName(QStringLiteral("budget-end-clear"));
    endTrailing->setAutoRaise(true);
    endLayout->addWidget(endTrailing);
    fields->addWidget(endRow);
    fields->addStretch(1);

    // Draws both rows from the state, and so must run after each change of a day. Without an end
    // the row reads as monthly and its small button is a chevron; with one it shows the date and a
    // cross.
    auto showDates = [state, start, end, endTrailing] {
        const AppLocalizations& tt = texts();
        start->setText(tt.planningFromDate() + QStringLiteral(": ") + DisplayText::date(state->start()));
        end->setText(tt.planningCustomEnd() + QStringLiteral(": ") +
                     (state->end() ? DisplayText::date(*state->end()) : tt.planningMonthly()));
        const bool hasEnd = state->end().has_value();
        // The last argument is true just for the chevron in a right-to-left layout, as a cross
        // looks the same both ways.
        endTrailing->setIcon(ui::IconFont::icon(hasEnd ? QStringLiteral("close") : QStringLiteral("chevron_right"), {},
                                                !hasEnd && QApplication::isRightToLeft()));
        endTrailing->setToolTip(hasEnd ? tt.planningClearEnd() : QString());
    };
    showDates();

    QObject::connect(amount, &QLineEdit::textChanged, form, [state](const QString& text) { state->amountText = text; });
    // Connected after fillChoices has selected the first category, so that selection does not pass
    // through here. An index of -1 keeps the category as it was.
    QObject::connect(category, &QComboBox::currentIndexChanged, form, [state](int index) {
        const QList<EditorChoice> choices = state->categoryChoices(texts());
        if (index >= 0 && index < choices.size()) state->categoryId = choices.at(index).value.value_or(QString());
    });

    dialog->setBody(scrollingForm(form));
    QPointer<ui::OverlayHost> hostGuard(host);
    const Clock* clock = clock_;
    QObject::connect(start, &QPushButton::clicked, form, [hostGuard, clock, state, showDates, start] {
        if (!hostGuard) return;
        // The page's raw clock pointer was copied beforehand, so the handler does not hold `this`.
        pickDay(*hostGuard, *clock, texts().planningFromDate(), state->start(), QStringLiteral("budget-start-picker"),
                start, [state, showDates](UtcTime day) {
                    state->setStart(day);
                    showDates();
                });
    });
    // Kept as a lambda of its own because both the end row and its small button open this picker.
    auto openEndPicker = [hostGuard, clock, state, showDates, end] {
        if (!hostGuard) return;
        auto picker =
            pickDay(*hostGuard, *clock, texts().planningCustomEnd(), Analytics::dayKey(state->endPickerInitialDay()),
                    QStringLiteral("budget-end-picker"), end, [state, showDates](UtcTime day) {
                        state->setEnd(day);
                        showDates();
                    });
        // pickDay takes no range, so the calendar is narrowed once the picker is open. The cast
        // gives null when the content is not a date sheet, and the calendar is then left alone.
        if (auto* sheet = qobject_cast<ui::DatePickerSheet*>(picker.content())) {
            // Capped so that the minimum does not pass the last pickable day: if that is 31
            // December and the end could start on 1 January after it, `first` is 31 December.
            const QDate first = std::min(state->endPickerFirstDay(), ui::lastPickableDate());
            sheet->calendar()->setMinimumDate(first);
            // The selected day is lifted to the minimum if it lies before it: with `first` on 10
            // May and a starting day of 3 May, 10 May is selected.
            sheet->calendar()->setSelectedDate(std::max(first, state->endPickerInitialDay()));
        }
    };
    QObject::connect(end, &QPushButton::clicked, form, openEndPicker);
    QObject::connect(endTrailing, &QToolButton::clicked, form, [state, showDates, openEndPicker] {
        // Looked up at the moment of the click, so the button's action agrees with the icon
        // showDates last gave it.
        if (state->end()) {
            state->setEnd(std::nullopt);
            showDates();
        } else {
            openEndPicker();
        }
    });

    // The save handler captures the route to close the dialog, so it is connected after this.
    auto route = showEditor(host, dialog, this);
    QPointer<ui::DialogFrame> frame(dialog);
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                     [route, frame, state, repository, amountError, categoryError] {
                         const BudgetEditorState::Errors errors = state->validate(texts());
                         showError(amountError, errors.amount);
                         showError(categoryError, errors.category);
                         if (!errors.ok()) return;
                         // The values are taken out of the state now, after validate has passed
                         // the amount's text, so the write does not reach back into the form.
                         saveAndClose(route, frame, repository,
                                      [amount = state->amount(), category = state->categoryId, start = state->start(),
                                       end = state->end()](FinanceRepository& ledger) {
                                          ledger.saveBudget(amount, category, start, end);
                                      });
                     });
    amount->setFocus();
}

}  // namespace fenmor
