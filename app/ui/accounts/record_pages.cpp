/*
 * Builds the shared frame of a record list page and runs the two writes such pages have in common.
 * buildRecordListFrame fills a stack of four pages, and the RecordListFrame methods switch it by
 * index as the page's value changes. editRecord goes from the editor dialog through the writer to
 * feedback on the page, while reorderAfterDrop queues a new order and tells the user nothing. Both
 * learn the outcome by waiting on the write's future, which rethrows what the write threw.
 */
#include "ui/accounts/record_pages.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/drag_order.h"
#include "ui/widgets/entity_card.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

QWidget* centred(QWidget* child) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

RecordListFrame buildRecordListFrame(QWidget* page, const QString& key, const QString& title,
                                     std::function<void()> onAdd, const QString& emptyText) {
    RecordListFrame frame;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(12);
    frame.heading = new SectionHeading({.title = title,
                                        .actionLabel = AppLocalizations::active().add(),
                                        .onAction = std::move(onAdd),
                                        .objectName = QStringLiteral("tutorial-%1-add").arg(key)},
                                       content);
    column->addWidget(frame.heading);

    auto* list = new QWidget(content);
    list->setObjectName(QStringLiteral("tutorial-%1-list").arg(key));
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    frame.stack = new QStackedWidget(list);
    listColumn->addWidget(frame.stack);
    // The order of the addWidget calls on the stack fixes the indexes that the show methods use as
    // plain numbers: ring 0, error 1, empty state 2, scroll area 3. Another state has to go after
    // the last one, or these indexes shift.
    frame.stack->addWidget(centred(new ui::ProgressRing(32, 3.0)));
    frame.error = new QLabel;
    frame.error->setObjectName(key + QStringLiteral("-error"));
    frame.error->setWordWrap(true);
    frame.error->setAlignment(Qt::AlignCenter);
    frame.stack->addWidget(centred(frame.error));
    frame.empty = new EmptyState(emptyText, QStringLiteral("inbox"));
    frame.empty->setObjectName(key + QStringLiteral("-empty"));
    frame.stack->addWidget(centred(frame.empty));
    frame.scroll = verticalScrollArea(nullptr, key + QStringLiteral("-scroll"));
    frame.stack->addWidget(frame.scroll);
    column->addWidget(list, 1);
    outer->addWidget(new PageBody(content));
    return frame;
}

void RecordListFrame::retitle(const QString& title) const {
    heading->titleLabel()->setText(title);
    if (heading->actionButton()) heading->actionButton()->setText(AppLocalizations::active().add());
}

void RecordListFrame::showError(const std::exception_ptr& failure) const {
    error->setText(localizedUiError(AppLocalizations::active(), failure));
    stack->setCurrentIndex(1);
}

void RecordListFrame::showLoading() const { stack->setCurrentIndex(0); }

void RecordListFrame::showEmpty(CardColumn& cards) const {
    // Removes the old cards too, since the scroll area keeps its content while another page of the
    // stack is in front.
    cards.setCards({});
    stack->setCurrentIndex(2);
}

void RecordListFrame::showList() const { stack->setCurrentIndex(3); }

void showFailureSnack(QWidget* context, const std::exception_ptr& failure) {
    // Without an overlay host around `context` there is no place for the bar, and nothing is
    // shown.
    if (ui::OverlayHost* host = ui::OverlayHost::of(context)) {
        host->snackBars().show({.message = localizedUiError(AppLocalizations::active(), failure)});
    }
}

void editRecord(QWidget* context, UiLedger repository, const EntityEditorOptions& options,
                std::function<void(FinanceRepository&, const EntityEditorResult&)> save, std::function<void()> onDone) {
    // Wraps the callback so that the ways out below can call it without testing for an empty
    // function: no repository, cancelled form, failed write, saved.
    auto done = [onDone = std::move(onDone)] {
        if (onDone) onDone();
    };
    if (!repository) {
        done();
        return;
    }
    // Taken before the dialog opens, because the page may be closed while the form or the write is
    // still under way. The feedback below asks `shown` first, but done runs either way.
    const ui::StillShown shown(context);
    QPointer<QWidget> page(context);
    showEntityEditorDialog(
        context, options,
        [repository, save = std::move(save), shown, page, done](std::optional<EntityEditorResult> result) {
            if (!result) {
                done();
                return;
            }
            // Through the writer thread, which commits off this one.
            ui::whenWritten(repository.get(), repository.write([save, fields = *result](FinanceRepository& ledger) {
                save(ledger, fields);
            }),
                            [shown, page, done](QFuture<void> written) {
                                try {
                                    written.waitForFinished();
                                } catch (...) {
                                    if (shown) showFailureSnack(page, std::current_exception());
                                    done();
                                    return;
                                }
                                if (shown) showSavedFeedback(page, AppLocalizations::active());
                                done();
                            });
        });
}

void reorderAfterDrop(UiLedger repository, const QString& table, const QStringList& shownIds, int from, int slot) {
    // The slot counts in the list that still holds the dragged card, so it is first turned into a
    // place in the list without it. If the ids come out in the same order, no write is queued.
    const QStringList ids = movedIds(shownIds, from, placeAfterRemoval(from, slot));
    if (ids == shownIds) return;
    // Through the writer thread, which commits off this one.
    ui::whenWritten(repository.get(),
                    repository.write([table, ids](FinanceRepository& ledger) { ledger.reorder(table, ids); }),
                    [](QFuture<void> written) {
                        try {
                            written.waitForFinished();
                        } catch (...) {
                            // No page is told of the failure, so it goes to the diagnostics
                            // instead.
                            captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
                        }
                    });
}

}  // namespace fenmor
