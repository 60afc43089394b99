#include "ui/planning/planning_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "core/display_text.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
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
#include "ui/kit/toggle_switch.h"
#include "ui/planning/planning_screen_model.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

namespace {

constexpr int kCardGap = 12;
constexpr int kFormWidth = 440;
constexpr std::chrono::milliseconds kHold{500};

const AppLocalizations& texts() { return AppLocalizations::active(); }

QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::KitTheme::current().onSurfaceVariant);
    label->setPalette(palette);
    return label;
}

QLabel* errorLabel(const QString& key, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::KitTheme::current().error);
    label->setPalette(palette);
    label->hide();
    return label;
}

void showError(QLabel* label, const std::optional<QString>& message) {
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
}

QProgressBar* thinLoadingBar(const QString& key, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(key);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

// A rounded card of the theme that takes taps and long presses (held 500 ms,
// a right click or the menu key); its children are labels.
class PlanningCard : public QAbstractButton {
public:
    explicit PlanningCard(QWidget* parent) : QAbstractButton(parent), hold_(new ui::UiTimer(this)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        hold_->setInterval(kHold);
        connect(hold_, &ui::UiTimer::timeout, this, [this] {
            held_ = true;
            setDown(false);
            if (onLongPress) onLongPress();
        });
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (onTap) onTap();
        });
    }
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(200, 64); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(0, 64); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        held_ = false;
        if (event->button() == Qt::LeftButton) hold_->start();
        QAbstractButton::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        hold_->stop();
        if (held_) {
            held_ = false;
            setDown(false);
            event->accept();
            return;
        }
        QAbstractButton::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        hold_->stop();
        event->accept();
        if (onLongPress) onLongPress();
    }
    void paintEvent(QPaintEvent*) override { paintCard(this, underMouse(), isDown(), hasFocus()); }

private:
    ui::UiTimer* hold_;
    bool held_ = false;
};

// A plain rounded card without actions of its own.
class BudgetCard : public QFrame {
public:
    explicit BudgetCard(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { paintCard(this, false, false); }
};

QComboBox* choiceBox(const QString& key, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    return box;
}

// Fills `box` with `choices` and selects `value`; a value that is not among
// them leaves no selection.
void fillChoices(QComboBox* box, const QList<EditorChoice>& choices, const std::optional<QString>& value) {
    const QSignalBlocker block(box);
    box->clear();
    for (const EditorChoice& choice : choices) box->addItem(choice.label);
    box->setCurrentIndex(choiceIndex(choices, value));
}

// A caption above its field, and the field's error line below it.
QVBoxLayout* fieldBlock(QVBoxLayout* form, const QString& caption, QWidget* field, QLabel* error, QWidget* parent,
                        QWidget** block = nullptr) {
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(caption, holder);
    label->setBuddy(field);
    column->addWidget(label);
    field->setParent(holder);
    column->addWidget(field);
    if (error) {
        error->setParent(holder);
        column->addWidget(error);
    }
    form->addWidget(holder);
    if (block) *block = holder;
    return column;
}

// A row that shows a caption and a value and opens a picker on a tap.
QPushButton* pickerRow(const QString& key, QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setObjectName(key);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 0px;"));
    return row;
}

QWidget* scrollingForm(QWidget* form) {
    auto* scroll = verticalScrollArea(nullptr, QStringLiteral("planning-form"));
    // The form lies on the dialog's own surface.
    form->setObjectName(QStringLiteral("planning-form-content"));
    scroll->viewport()->setObjectName(QStringLiteral("planning-form-viewport"));
    scroll->setStyleSheet(
        QStringLiteral("#planning-form, #planning-form-viewport, #planning-form-content { background: transparent; }"));
    scroll->setWidget(form);
    scroll->setFixedWidth(kFormWidth);
    scroll->setMinimumHeight(std::min(form->sizeHint().height(), 520));
    return scroll;
}

// The column of a section's cards, named `key` + "-list"; false when the
// value has no data yet, and then the column holds the failure ("-error") or
// the loading line ("-loading") instead.
template <typename T>
bool sectionList(const QString& key, const AsyncValue<T>& value, QWidget* parent, QWidget*& list,
                 QVBoxLayout*& column) {
    list = new QWidget(parent);
    list->setObjectName(key + QStringLiteral("-list"));
    column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (value.hasError() && !value.hasData()) {
        auto* failure = new QLabel(localizedUiError(texts(), value.error()), list);
        failure->setObjectName(key + QStringLiteral("-error"));
        failure->setWordWrap(true);
        column->addWidget(failure);
        return false;
    }
    if (!value.hasData()) {
        column->addWidget(thinLoadingBar(key + QStringLiteral("-loading"), list));
        return false;
    }
    return true;
}

// A section's line while it has no cards, in the quiet colour of the cards' subtitles.
QLabel* emptyLine(const QString& key, const QString& text, QWidget* parent) {
    auto* line = new QLabel(text, parent);
    line->setObjectName(key);
    line->setWordWrap(true);
    line->setContentsMargins(0, 8, 0, 16);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, ui::KitTheme::current().onSurfaceVariant);
    line->setPalette(palette);
    ui::alignToReadingStart(line);
    return line;
}

// An editor dialog named `key` ("<key>-cancel", "<key>-save") and the column
// its fields go in.
struct EditorForm {
    ui::DialogFrame* dialog = nullptr;
    QWidget* form = nullptr;
    QVBoxLayout* fields = nullptr;
};

EditorForm editorForm(const QString& title, const QString& key) {
    const AppLocalizations& t = texts();
    EditorForm editor;
    editor.dialog = new ui::DialogFrame({.title = title,
                                         .cancelLabel = t.planningCancel(),
                                         .actionLabel = t.save(),
                                         .objectName = key,
                                         .cancelObjectName = key + QStringLiteral("-cancel"),
                                         .actionObjectName = key + QStringLiteral("-save")});
    editor.form = new QWidget;
    editor.fields = new QVBoxLayout(editor.form);
    editor.fields->setContentsMargins(0, 0, 8, 0);
    editor.fields->setSpacing(12);
    return editor;
}

// Shows the editor over `host`; once it closes saved, "Saved" shows on `page`
// while the page is still shown.
ui::Route<bool> showEditor(ui::OverlayHost* host, ui::DialogFrame* dialog, QWidget* page) {
    const ui::StillShown shown(page);
    return host->navigator().showDialog<bool>(dialog, [page, shown](std::optional<bool> saved) {
        if (saved && *saved && shown) showSavedFeedback(page, texts());
    });
}

// The save of a valid form: the dialog is busy while `save` runs; a failure
// shows on the dialog, which stays open, and a success closes it as saved.
void saveAndClose(const ui::Route<bool>& route, const QPointer<ui::DialogFrame>& frame, FinanceRepository& repository,
                  std::function<void(FinanceRepository&)> save) {
    frame->setError({});
    frame->setBusy(true);
    // Through the writer thread when another write holds the ledger; the
    // dialog stays busy until then.
    ui::whenWritten(frame.data(), repository.write(std::move(save)), [route, frame](QFuture<void> written) {
        try {
            written.waitForFinished();
        } catch (...) {
            const auto failure = std::current_exception();
            if (frame) {
                frame->setBusy(false);
                frame->setError(localizedUiError(texts(), failure));
            }
            return;
        }
        if (frame) frame->setBusy(false);
        route.finish(true);
    });
}

// The day picker named `key` over `host`, starting on `initial`; a picked day
// goes to `onPicked`.
ui::Route<UtcTime> pickDay(ui::OverlayHost& host, const Clock& clock, const QString& title, UtcTime initial,
                           const QString& key, std::function<void(UtcTime)> onPicked) {
    const AppLocalizations& t = texts();
    return ui::showDatePicker(host.navigator(), clock,
                              {.title = title,
                               .cancelLabel = t.planningCancel(),
                               .confirmLabel = t.planningPickConfirm(),
                               .initial = initial,
                               .objectName = key},
                              [onPicked = std::move(onPicked)](std::optional<UtcTime> day) {
                                  if (day) onPicked(*day);
                              });
}

}  // namespace

PlanningScreen::PlanningScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), clock_(&SystemClock::instance()) {
    setObjectName(QStringLiteral("planning-screen"));
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    column_ = scrollingPageColumn(this, QStringLiteral("planning-scroll"), 8);

    for (ProviderBase* provider : QList<ProviderBase*>{&providers_->recurring(), &providers_->budgets(),
                                                       &providers_->setting(settings_keys::currency)}) {
        connect(provider, &ProviderBase::valueChanged, this, &PlanningScreen::scheduleRebuild);
    }
    rebuild();
}

PlanningScreen::~PlanningScreen() = default;

QString PlanningScreen::pageTitle(const AppLocalizations& t) { return t.planningTitle(); }

void PlanningScreen::rebuildNow() { rebuild(); }

void PlanningScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) scheduleRebuild();
}

void PlanningScreen::scheduleRebuild() { rebuilds_.schedule(); }

QString PlanningScreen::currency() const {
    const auto* data = providers_->setting(settings_keys::currency).value().data();
    return currencyFrom(data ? *data : std::nullopt);
}

void PlanningScreen::rebuild() {
    rebuilds_.cancel();
    delete section_;
    const AppLocalizations& t = texts();
    auto* section = new QWidget(column_->parentWidget());
    section->setObjectName(QStringLiteral("planning-content"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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
    layout->addStretch(1);
    column_->addWidget(section);
    section_ = section;
}

QWidget* PlanningScreen::buildRecurring(QWidget* parent) {
    const AppLocalizations& t = texts();
    QWidget* list = nullptr;
    QVBoxLayout* column = nullptr;
    const AsyncValue<QList<RecurringTemplate>>& value = providers_->recurring().value();
    if (!sectionList(QStringLiteral("planning-recurring"), value, parent, list, column)) return list;
    if (value.data()->isEmpty()) {
        column->addWidget(emptyLine(QStringLiteral("planning-recurring-empty"), t.planningNoRecurring(), list));
        return list;
    }
    const QString ledgerCurrency = currency();
    const UtcTime now = clock_->now();
    for (const RecurringTemplate& recurring : *value.data()) {
        auto* card = new PlanningCard(list);
        card->setObjectName(QStringLiteral("recurring-") + recurring.id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(16);
        auto* icon = new QLabel(card);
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
        row->addLayout(textColumn, 1);
        auto* amount = new QLabel(DisplayText::amount(recurring.amount, ledgerCurrency), card);
        amount->setObjectName(QStringLiteral("recurring-amount"));
        setPixelFont(amount, 15, true);
        row->addWidget(amount);
        card->setAccessibleName(recurring.name);
        card->onTap = [this, recurring] { editRecurring(recurring); };
        card->onLongPress = [this, recurring] { showRecurringActions(recurring); };
        column->addWidget(card);
        column->addSpacing(kCardGap);
    }
    return list;
}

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
    FinanceRepository* repository = providers_->findRepository();
    for (const BudgetStatus& budget : *value.data()) {
        auto* card = new BudgetCard(list);
        card->setObjectName(QStringLiteral("budget-") + budget.id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(12);
        auto* textColumn = new QVBoxLayout;
        textColumn->setSpacing(6);
        auto* title = new ClampedLabel(budget.categoryName, 1, card);
        title->setObjectName(QStringLiteral("budget-title"));
        setPixelFont(title, 15, true);
        textColumn->addWidget(title);
        auto* amounts = new QLabel(budgetAmountsText(budget, ledgerCurrency), card);
        amounts->setObjectName(QStringLiteral("budget-amounts"));
        textColumn->addWidget(amounts);
        auto* bar = new QProgressBar(card);
        bar->setObjectName(QStringLiteral("budget-progress"));
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(budgetProgress(budget) * 1000)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        // The bar's fill says at a glance whether the limit was passed.
        {
            const ui::KitTheme& theme = ui::KitTheme::current();
            QPalette palette = bar->palette();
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
        const QString id = budget.id;
        // At once, without a question or a message; the list follows the change.
        connect(remove, &QToolButton::clicked, this, [repository, id] {
            if (!repository) return;
            // Through the writer thread when another write holds the ledger.
            ui::whenWritten(repository, repository->write([id](FinanceRepository& ledger) { ledger.deleteBudget(id); }),
                            [](QFuture<void> written) {
                                try {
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

void PlanningScreen::showFailure(const QString& message) {
    if (!ui::StillShown(this)) return;
    if (ui::OverlayHost* host = ui::OverlayHost::of(this)) host->snackBars().show({.message = message});
}

void PlanningScreen::showRecurringActions(const RecurringTemplate& recurring) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !ui::StillShown(this)) return;
    const ui::StillShown shown(this);
    ui::showActionSheet(host->navigator(),
                        {.title = recurring.name,
                         .actions = recurringActions(texts(), recurring),
                         .objectName = QStringLiteral("recurring-actions")},
                        [this, shown, recurring](std::optional<QString> code) {
                            if (code && shown) runRecurringAction(recurring, *code);
                        });
}

void PlanningScreen::runRecurringAction(const RecurringTemplate& recurring, const QString& code) {
    FinanceRepository* repository = providers_->findRepository();
    if (!repository) return;
    const ui::StillShown shown(this);
    DiagnosticEventLog* log = providers_->eventLog();
    const auto failed = [this, shown] {
        const QString message = recurringFailureMessage(texts(), std::current_exception());
        if (shown) showFailure(message);
    };
    // A write, through the writer thread when another write holds the
    // ledger; `then` once it is made.
    auto attempt = [this, repository, failed](std::function<void(FinanceRepository&)> write,
                                              std::function<void()> then = {}) {
        ui::whenWritten(this, repository->write(std::move(write)), [failed, then](QFuture<void> written) {
            try {
                written.waitForFinished();
            } catch (...) {
                failed();
                return;
            }
            if (then) then();
        });
    };
    const QString id = recurring.id;
    const UtcTime due = recurring.nextDue;
    if (code == QStringLiteral("post")) {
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
                if (!confirmed || !shown) return;
                attempt([id, due](FinanceRepository& ledger) { ledger.postRecurring(id, due); },
                        [log, id] { recordDiagnosticEvent(log, DiagnosticEventCode::recurringProcessed, id); });
            });
    } else if (code == QStringLiteral("skip")) {
        attempt([id, due](FinanceRepository& ledger) { ledger.skipRecurring(id, due); },
                [log, id] { recordDiagnosticEvent(log, DiagnosticEventCode::recurringProcessed, id); });
    } else if (code == QStringLiteral("pause") || code == QStringLiteral("resume")) {
        attempt([id, active = code == QStringLiteral("resume")](FinanceRepository& ledger) {
            ledger.setRecurringActive(id, active);
        });
    } else if (code == QStringLiteral("history")) {
        try {
            showRecurringHistory(recurring);
        } catch (...) {
            failed();
        }
    } else if (code == QStringLiteral("delete")) {
        attempt([id](FinanceRepository& ledger) { ledger.deleteRecurring(id); });
    }
}

void PlanningScreen::showRecurringHistory(const RecurringTemplate& recurring) {
    FinanceRepository* repository = providers_->findRepository();
    if (!repository) return;
    const QList<RecurringOccurrenceRecord> history = repository->recurringHistory(recurring.id);
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !ui::StillShown(this)) return;
    const AppLocalizations& t = texts();
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("recurring-history-sheet"));
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = verticalScrollArea(sheet);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addWidget(sheetTitle(t.planningHistory(), content));
    auto addRow = [&](const QString& key, const QString& title, const QString& subtitle) {
        auto* row = new QWidget(content);
        row->setObjectName(key);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(16, 8, 16, 8);
        rowColumn->setSpacing(2);
        auto* titleLabel = new QLabel(title, row);
        titleLabel->setObjectName(QStringLiteral("history-row-title"));
        rowColumn->addWidget(titleLabel);
        if (!subtitle.isEmpty()) {
            auto* subtitleLabel = mutedLabel(subtitle, row);
            subtitleLabel->setObjectName(QStringLiteral("history-row-subtitle"));
            rowColumn->addWidget(subtitleLabel);
        }
        column->addWidget(row);
    };
    addRow(QStringLiteral("history-pending"), t.planningStatusPending(), DisplayText::date(recurring.nextDue));
    if (history.isEmpty()) addRow(QStringLiteral("history-none"), t.planningNoEarlier(), {});
    for (const RecurringOccurrenceRecord& record : history) {
        addRow(QStringLiteral("history-occurrence"), occurrenceStatusLabel(t, record.status),
               DisplayText::date(record.dueAt));
    }
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    host->navigator().showSheet<bool>(sheet,
                                      {.objectName = QStringLiteral("recurring-history"), .heightFraction = 0.6});
}

namespace {

// The recurring editor's fields; the choices the kind hides sit in blocks
// of their own.
struct RecurringFields {
    QLineEdit* name = nullptr;
    QLabel* nameError = nullptr;
    QLineEdit* amount = nullptr;
    QLabel* amountError = nullptr;
    QComboBox* kind = nullptr;
    QComboBox* frequency = nullptr;
    QComboBox* wallet = nullptr;
    QLabel* walletError = nullptr;
    QWidget* destinationBlock = nullptr;
    QComboBox* destination = nullptr;
    QLabel* destinationError = nullptr;
    QWidget* ownerBlock = nullptr;
    QComboBox* owner = nullptr;
    QLabel* ownerError = nullptr;
    QWidget* categoryBlock = nullptr;
    QComboBox* category = nullptr;
    QLabel* categoryError = nullptr;
    QPushButton* nextDue = nullptr;
    ui::ToggleSwitch* active = nullptr;
};

// The kinds and frequencies in the order of their drop-downs.
QList<EntryKind> recurringKinds() { return {EntryKind::expense, EntryKind::income, EntryKind::transfer}; }
QList<RecurrenceFrequency> recurringFrequencies() {
    return {RecurrenceFrequency::daily, RecurrenceFrequency::weekly, RecurrenceFrequency::monthly,
            RecurrenceFrequency::yearly};
}

void showNextDue(QPushButton* nextDue, const RecurringEditorState& state) {
    nextDue->setText(texts().planningNextDue() + QStringLiteral(": ") + DisplayText::date(state.nextDue));
}

// The fields in their order down the form, filled from `state`.
RecurringFields addRecurringFields(QVBoxLayout* fields, QWidget* form, const RecurringEditorState& state,
                                   const AppLocalizations& t) {
    RecurringFields f;
    f.name = new QLineEdit;
    f.name->setObjectName(QStringLiteral("recurring-name"));
    f.name->setText(state.name);
    f.nameError = errorLabel(QStringLiteral("recurring-name-error"), form);
    fieldBlock(fields, t.planningName(), f.name, f.nameError, form);

    f.amount = new QLineEdit;
    f.amount->setObjectName(QStringLiteral("recurring-amount-field"));
    f.amount->setText(state.amountText);
    f.amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
    f.amountError = errorLabel(QStringLiteral("recurring-amount-error"), form);
    fieldBlock(fields, t.amount(), f.amount, f.amountError, form);

    f.kind = choiceBox(QStringLiteral("recurring-kind"), nullptr);
    f.kind->addItems({t.expense(), t.income(), t.transfer()});
    f.kind->setCurrentIndex(int(recurringKinds().indexOf(state.kind)));
    fieldBlock(fields, t.planningType(), f.kind, nullptr, form);

    f.frequency = choiceBox(QStringLiteral("recurring-frequency"), nullptr);
    for (const RecurrenceFrequency frequency : recurringFrequencies()) {
        f.frequency->addItem(frequencyLabel(t, frequency));
    }
    f.frequency->setCurrentIndex(int(recurringFrequencies().indexOf(state.frequency)));
    fieldBlock(fields, t.planningFrequency(), f.frequency, nullptr, form);

    f.wallet = choiceBox(QStringLiteral("recurring-wallet"), nullptr);
    fillChoices(f.wallet, state.walletChoices(t), state.walletId);
    f.walletError = errorLabel(QStringLiteral("recurring-wallet-error"), form);
    fieldBlock(fields, t.wallet(), f.wallet, f.walletError, form);

    f.destination = choiceBox(QStringLiteral("recurring-destination"), nullptr);
    fillChoices(f.destination, state.destinationChoices(t), state.destinationWalletId);
    f.destinationError = errorLabel(QStringLiteral("recurring-destination-error"), form);
    fieldBlock(fields, t.planningDestinationWallet(), f.destination, f.destinationError, form, &f.destinationBlock);

    f.owner = choiceBox(QStringLiteral("recurring-owner"), nullptr);
    fillChoices(f.owner, state.ownerChoices(t), state.ownerId);
    f.ownerError = errorLabel(QStringLiteral("recurring-owner-error"), form);
    fieldBlock(fields, t.planningPersonOrPurpose(), f.owner, f.ownerError, form, &f.ownerBlock);

    f.category = choiceBox(QStringLiteral("recurring-category"), nullptr);
    fillChoices(f.category, state.categoryChoices(t), state.categoryId);
    f.categoryError = errorLabel(QStringLiteral("recurring-category-error"), form);
    fieldBlock(fields, t.category(), f.category, f.categoryError, form, &f.categoryBlock);

    f.nextDue = pickerRow(QStringLiteral("recurring-next-due"), form);
    showNextDue(f.nextDue, state);
    fields->addWidget(f.nextDue);

    f.active = new ui::ToggleSwitch(t.planningActive(), form);
    f.active->setObjectName(QStringLiteral("recurring-active"));
    f.active->setChecked(state.active);
    fields->addWidget(f.active);
    fields->addStretch(1);
    return f;
}

// Every edit goes into `state`; the kind shows the destination of a
// transfer or the person and category of the other kinds.
void followRecurringFields(const RecurringFields& f, QWidget* form,
                           const std::shared_ptr<RecurringEditorState>& state) {
    auto showKind = [state, destinationBlock = f.destinationBlock, ownerBlock = f.ownerBlock,
                     categoryBlock = f.categoryBlock] {
        const bool transfer = state->kind == EntryKind::transfer;
        destinationBlock->setVisible(transfer);
        ownerBlock->setVisible(!transfer);
        categoryBlock->setVisible(!transfer);
    };
    showKind();

    QObject::connect(f.name, &QLineEdit::textChanged, form, [state](const QString& text) { state->name = text; });
    QObject::connect(f.amount, &QLineEdit::textChanged, form,
                     [state](const QString& text) { state->amountText = text; });
    QObject::connect(f.kind, &QComboBox::currentIndexChanged, form,
                     [state, kinds = recurringKinds(), showKind](int index) {
                         if (index >= 0 && index < kinds.size()) state->kind = kinds.at(index);
                         showKind();
                     });
    QObject::connect(f.frequency, &QComboBox::currentIndexChanged, form,
                     [state, frequencies = recurringFrequencies()](int index) {
                         if (index >= 0 && index < frequencies.size()) state->frequency = frequencies.at(index);
                     });
    QObject::connect(f.wallet, &QComboBox::currentIndexChanged, form, [state, destination = f.destination](int index) {
        const QList<EditorChoice> choices = state->walletChoices(texts());
        if (index >= 0 && index < choices.size()) state->walletId = choices.at(index).value.value_or(QString());
        // The destination list leaves the chosen wallet out; a destination
        // equal to it stays in the state, shown as no selection.
        fillChoices(destination, state->destinationChoices(texts()), state->destinationWalletId);
    });
    QObject::connect(f.destination, &QComboBox::currentIndexChanged, form, [state](int index) {
        const QList<EditorChoice> choices = state->destinationChoices(texts());
        if (index >= 0 && index < choices.size()) state->destinationWalletId = choices.at(index).value;
    });
    QObject::connect(f.owner, &QComboBox::currentIndexChanged, form, [state](int index) {
        const QList<EditorChoice> choices = state->ownerChoices(texts());
        if (index >= 0 && index < choices.size()) state->ownerId = choices.at(index).value;
    });
    QObject::connect(f.category, &QComboBox::currentIndexChanged, form, [state](int index) {
        const QList<EditorChoice> choices = state->categoryChoices(texts());
        if (index >= 0 && index < choices.size()) state->categoryId = choices.at(index).value;
    });
    QObject::connect(f.active, &QAbstractButton::toggled, form, [state](bool on) { state->active = on; });
}

// The next-due row opens the date picker; a picked day goes into `state`.
void connectNextDuePicker(QPushButton* nextDue, QWidget* form, QPointer<ui::OverlayHost> hostGuard, const Clock* clock,
                          const std::shared_ptr<RecurringEditorState>& state) {
    QObject::connect(nextDue, &QPushButton::clicked, form, [hostGuard, clock, state, nextDue] {
        if (!hostGuard) return;
        pickDay(*hostGuard, *clock, texts().planningNextDue(), Analytics::dayKey(state->pickerInitialDay()),
                QStringLiteral("recurring-next-due-picker"), [state, nextDue](UtcTime day) {
                    state->pickNextDue(day);
                    showNextDue(nextDue, *state);
                });
    });
}

// Save checks the fields, shows each error under its field (the ones the
// kind hides left empty) and, when all pass, saves and closes the dialog.
void connectRecurringSave(ui::DialogFrame* dialog, const ui::Route<bool>& route,
                          const std::shared_ptr<RecurringEditorState>& state, FinanceRepository* repository,
                          const RecurringFields& f) {
    QPointer<ui::DialogFrame> frame(dialog);
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                     [route, frame, state, repository, nameError = f.nameError, amountError = f.amountError,
                      walletError = f.walletError, destinationError = f.destinationError, ownerError = f.ownerError,
                      categoryError = f.categoryError] {
                         const RecurringEditorState::Errors errors = state->validate(texts());
                         showError(nameError, errors.name);
                         showError(amountError, errors.amount);
                         showError(walletError, errors.wallet);
                         const bool transfer = state->kind == EntryKind::transfer;
                         showError(destinationError, transfer ? errors.destination : std::nullopt);
                         showError(ownerError, transfer ? std::nullopt : errors.owner);
                         showError(categoryError, transfer ? std::nullopt : errors.category);
                         if (!errors.ok()) return;
                         saveAndClose(route, frame, *repository, [fields = state->fields()](FinanceRepository& ledger) {
                             ledger.saveRecurringTemplate(fields);
                         });
                     });
}

}  // namespace

void PlanningScreen::editRecurring(const std::optional<RecurringTemplate>& recurring) {
    FinanceRepository* repository = providers_->findRepository();
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!repository || !host) return;
    const AppLocalizations& t = texts();
    QList<WalletBalance> wallets;
    QList<OwnerBalance> owners;
    QList<Category> categories;
    try {
        wallets = repository->walletBalances();
        owners = repository->ownerBalances();
        categories = repository->categories();
    } catch (...) {
        showFailure(localizedUiError(t, std::current_exception()));
        return;
    }
    if (!ui::StillShown(this) || wallets.isEmpty()) return;
    auto state = std::make_shared<RecurringEditorState>(wallets, owners, categories, recurring, clock_->now());

    const EditorForm editor = editorForm(t.planningRecurringHeading(), QStringLiteral("recurring-editor"));
    ui::DialogFrame* dialog = editor.dialog;
    QWidget* form = editor.form;
    const RecurringFields parts = addRecurringFields(editor.fields, form, *state, t);
    followRecurringFields(parts, form, state);

    dialog->setBody(scrollingForm(form));
    connectNextDuePicker(parts.nextDue, form, QPointer<ui::OverlayHost>(host), clock_, state);

    auto route = showEditor(host, dialog, this);
    connectRecurringSave(dialog, route, state, repository, parts);
    parts.name->setFocus();
}

void PlanningScreen::editBudget() {
    FinanceRepository* repository = providers_->findRepository();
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
    if (!ui::StillShown(this) || categories.isEmpty()) return;
    auto state = std::make_shared<BudgetEditorState>(categories, clock_->now());

    const EditorForm editor = editorForm(t.planningBudgetsHeading(), QStringLiteral("budget-editor"));
    ui::DialogFrame* dialog = editor.dialog;
    QWidget* form = editor.form;
    QVBoxLayout* fields = editor.fields;

    auto* amount = new QLineEdit;
    amount->setObjectName(QStringLiteral("budget-amount-field"));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
    auto* amountError = errorLabel(QStringLiteral("budget-amount-error"), form);
    fieldBlock(fields, t.amount(), amount, amountError, form);

    auto* category = choiceBox(QStringLiteral("budget-category"), nullptr);
    fillChoices(category, state->categoryChoices(t), state->categoryId);
    auto* categoryError = errorLabel(QStringLiteral("budget-category-error"), form);
    fieldBlock(fields, t.category(), category, categoryError, form);

    auto* start = pickerRow(QStringLiteral("budget-start"), form);
    fields->addWidget(start);
    auto* endRow = new QWidget(form);
    auto* endLayout = new QHBoxLayout(endRow);
    endLayout->setContentsMargins(0, 0, 0, 0);
    auto* end = pickerRow(QStringLiteral("budget-end"), endRow);
    endLayout->addWidget(end, 1);
    auto* endTrailing = new QToolButton(endRow);
    endTrailing->setObjectName(QStringLiteral("budget-end-clear"));
    endTrailing->setAutoRaise(true);
    endLayout->addWidget(endTrailing);
    fields->addWidget(endRow);
    fields->addStretch(1);

    auto showDates = [state, start, end, endTrailing] {
        const AppLocalizations& tt = texts();
        start->setText(tt.planningFromDate() + QStringLiteral(": ") + DisplayText::date(state->start()));
        end->setText(tt.planningCustomEnd() + QStringLiteral(": ") +
                     (state->end() ? DisplayText::date(*state->end()) : tt.planningMonthly()));
        const bool hasEnd = state->end().has_value();
        endTrailing->setIcon(ui::IconFont::icon(hasEnd ? QStringLiteral("close") : QStringLiteral("chevron_right"), {},
                                                !hasEnd && QApplication::isRightToLeft()));
        endTrailing->setToolTip(hasEnd ? tt.planningClearEnd() : QString());
    };
    showDates();

    QObject::connect(amount, &QLineEdit::textChanged, form, [state](const QString& text) { state->amountText = text; });
    QObject::connect(category, &QComboBox::currentIndexChanged, form, [state](int index) {
        const QList<EditorChoice> choices = state->categoryChoices(texts());
        if (index >= 0 && index < choices.size()) state->categoryId = choices.at(index).value.value_or(QString());
    });

    dialog->setBody(scrollingForm(form));
    QPointer<ui::OverlayHost> hostGuard(host);
    const Clock* clock = clock_;
    QObject::connect(start, &QPushButton::clicked, form, [hostGuard, clock, state, showDates] {
        if (!hostGuard) return;
        pickDay(*hostGuard, *clock, texts().planningFromDate(), state->start(), QStringLiteral("budget-start-picker"),
                [state, showDates](UtcTime day) {
                    state->setStart(day);
                    showDates();
                });
    });
    auto openEndPicker = [hostGuard, clock, state, showDates] {
        if (!hostGuard) return;
        auto picker =
            pickDay(*hostGuard, *clock, texts().planningCustomEnd(), Analytics::dayKey(state->endPickerInitialDay()),
                    QStringLiteral("budget-end-picker"), [state, showDates](UtcTime day) {
                        state->setEnd(day);
                        showDates();
                    });
        if (auto* sheet = qobject_cast<ui::DatePickerSheet*>(picker.content())) {
            const QDate first = std::min(state->endPickerFirstDay(), ui::lastPickableDate());
            sheet->calendar()->setMinimumDate(first);
            sheet->calendar()->setSelectedDate(std::max(first, state->endPickerInitialDay()));
        }
    };
    QObject::connect(end, &QPushButton::clicked, form, openEndPicker);
    QObject::connect(endTrailing, &QToolButton::clicked, form, [state, showDates, openEndPicker] {
        if (state->end()) {
            state->setEnd(std::nullopt);
            showDates();
        } else {
            openEndPicker();
        }
    });

    auto route = showEditor(host, dialog, this);
    QPointer<ui::DialogFrame> frame(dialog);
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                     [route, frame, state, repository, amountError, categoryError] {
                         const BudgetEditorState::Errors errors = state->validate(texts());
                         showError(amountError, errors.amount);
                         showError(categoryError, errors.category);
                         if (!errors.ok()) return;
                         saveAndClose(route, frame, *repository,
                                      [amount = state->amount(), category = state->categoryId, start = state->start(),
                                       end = state->end()](FinanceRepository& ledger) {
                                          ledger.saveBudget(amount, category, start, end);
                                      });
                     });
    amount->setFocus();
}

}  // namespace fenmor
