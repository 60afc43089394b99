/*
 * Shows the conflicts the sync engine reports as foldable cards, each with the local and the
 * incoming version and buttons to choose between them. rebuild() reads the conflicts again and
 * makes all cards anew, so whatever must outlast a redraw is kept in members: the open cards, the
 * busy flag and the attachment descriptors found so far. A choice goes through resolve(), which
 * asks for confirmation, hands the work to the sync worker and redraws before and after it.
 * Hashing a local attachment also runs on the worker and ends in a redraw.
 */
#include "ui/sync/conflict_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "frame_services/sync/sync_controller.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "sync/sync_service.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_page_rules.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

QString line(const QString& label, const QString& value) { return label + QStringLiteral(": ") + value; }

// A heading line and the revision below it.
QString sideHeading(const QString& name, const QString& when, const QString& revision) {
    return name + QStringLiteral(" • ") + when + QLatin1Char('\n') + line(texts().syncRevision(), revision);
}

}  // namespace

ConflictScreen::ConflictScreen(SyncController* controller, QWidget* parent) : QWidget(parent), sync_(controller) {
    setObjectName(QStringLiteral("conflict-screen"));
    // The column has to exist before the first rebuild(), which puts its content into it.
    column_ = scrollingPageColumn(this, QStringLiteral("conflict-scroll"), 16);
    rebuild();
}

QString ConflictScreen::pageTitle(const AppLocalizations& t) { return t.syncConflictsLine(); }

void ConflictScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The labels are plain texts set when the widgets are made, so a new language needs new
    // widgets.
    if (event->type() == QEvent::LanguageChange) rebuild();
}

void ConflictScreen::rebuild() {
    const AppLocalizations& t = texts();
    // Absent means the conflicts could not be read, while an empty list means they were read and
    // there are none. The two lead to different pages below.
    std::optional<std::vector<SyncConflict>> conflicts;
    try {
        if (sync_ && sync_->service()) conflicts = sync_->service()->engine().conflicts();
    } catch (const std::exception&) {
        // Keep what is shown; before a first read the progress indicator stays.
    }
    if (!conflicts && loaded_) return;
    // Before whatever the page column holds below it.
    QVBoxLayout* column = content_.renew(column_, QStringLiteral("conflict-content"), 0, 0);
    column->setSpacing(12);
    QWidget* const content = content_.widget();
    if (!conflicts) {
        auto* progress = new QProgressBar(content);
        progress->setObjectName(QStringLiteral("conflict-loading"));
        // An equal minimum and maximum of 0 makes the bar a moving busy indicator without a
        // percentage.
        progress->setRange(0, 0);
        progress->setMaximumHeight(4);
        progress->setTextVisible(false);
        column->addWidget(progress);
        return;
    }
    // From here on a failed read leaves the page as it is instead of bringing the progress bar
    // back.
    loaded_ = true;
    if (conflicts->empty()) {
        column->addWidget(new EmptyState(t.syncNoConflicts(), QStringLiteral("check_circle_outline"), content));
        column->addStretch(1);
        return;
    }
    column->addWidget(syncparts::plainLabel(t.syncConflictsHint(), content, QStringLiteral("conflict-hint")));
    for (const SyncConflict& conflict : conflictCards(*conflicts)) column->addWidget(buildCard(conflict, content));
    column->addStretch(1);
}

// Builds one card: a header that folds the body, the local version, the incoming version and the
// buttons. Both versions go through version(), whose flag tells which side a row came from.
QWidget* ConflictScreen::buildCard(const SyncConflict& conflict, QWidget* parent) {
    const AppLocalizations& t = texts();
    QFrame* card = syncparts::card(QStringLiteral("conflict-card"), parent);
    card->setProperty("conflictId", conflict.id);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 12);
    auto* header = new syncparts::Row(QStringLiteral("conflict-card-header"), QStringLiteral("warning_amber"), card);
    header->setTitle(conflict.entityType + QStringLiteral(" • ") + conflict.entityId);
    header->setSubtitle(conflict.detectedAt);
    column->addWidget(header);

    auto* body = new QWidget(card);
    body->setObjectName(QStringLiteral("conflict-card-body"));
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 0, 16, 0);
    bodyColumn->setSpacing(8);

    // Stays absent without a service; version() then leaves out the record details.
    std::optional<Json> local;
    if (sync_ && sync_->service()) local = sync_->service()->engine().currentRowOf(conflict);
    // Only the heading depends on a recorded local change; the local version below is shown either
    // way.
    if (conflict.localChangeId) {
        bodyColumn->addWidget(syncparts::plainLabel(
            sideHeading(t.syncKeepLocal(), conflict.localChangedAt.value_or(QString()), *conflict.localChangeId), body,
            QStringLiteral("conflict-local-heading")));
    }
    bodyColumn->addWidget(version(t.syncKeepLocal(), local, true, body));

    // The incoming side is read from the JSON stored with the conflict, which supplies its time,
    // revision and payload.
    const IncomingChange incoming = parseIncomingChange(conflict.incomingChangeJson);
    bodyColumn->addWidget(syncparts::plainLabel(
        sideHeading(conflict.peerName.value_or(t.syncKeepRemote()), incoming.createdAt, incoming.changeId), body,
        QStringLiteral("conflict-remote-heading")));
    bodyColumn->addWidget(version(t.syncKeepRemote(), incoming.payload, false, body));

    auto* actions = new QHBoxLayout;
    QPushButton* keepLocal =
        syncparts::button(t.syncKeepLocal(), QString(), "outlined", QStringLiteral("conflict-keep-local"), body);
    QPushButton* keepRemote =
        syncparts::button(t.syncKeepRemote(), QString(), "filled", QStringLiteral("conflict-keep-remote"), body);
    actions->addWidget(keepLocal);
    actions->addWidget(keepRemote);
    // The click handlers keep their own copy, because `conflict` refers to a list that is gone
    // once rebuild() returns.
    const SyncConflict row = conflict;
    // The flags are keepRemote and mergeMetadata: keeping the local version is false, false, the
    // remote one true, false, and the merge false, true.
    connect(keepLocal, &QPushButton::clicked, this, [this, row] { resolve(row, false, false); });
    connect(keepRemote, &QPushButton::clicked, this, [this, row] { resolve(row, true, false); });
    QList<QPushButton*> buttons{keepLocal, keepRemote};
    // A merge is offered only for entries, and only when the engine has a proposal. The proposal
    // itself goes no further: its presence decides on the button, and resolve() gets just the
    // flags.
    if (conflict.entityType == QLatin1String("entries") && sync_ && sync_->service()) {
        std::optional<Json> proposal;
        try {
            proposal = sync_->service()->engine().safeEntryMerge(conflict.id);
        } catch (const std::exception&) {
            // No merge button.
        }
        if (proposal) {
            QPushButton* merge = syncparts::button(t.syncMergeNotesTags(), QStringLiteral("merge"), "outlined",
                                                   QStringLiteral("conflict-merge"), body);
            connect(merge, &QPushButton::clicked, this, [this, row] { resolve(row, false, true); });
            actions->addWidget(merge);
            buttons << merge;
        }
    }
    // resolve() redraws right after setting busy_, so during a resolution the buttons of all cards
    // come out disabled.
    for (QPushButton* button : buttons) button->setEnabled(!busy_);
    actions->addStretch(1);
    bodyColumn->addLayout(actions);
    column->addWidget(body);

    // The body is a new widget after each rebuild, so whether it is open is restored from the ids
    // in expanded_.
    body->setVisible(expanded_.contains(conflict.id));
    connect(header, &QAbstractButton::clicked, body, [this, body, id = conflict.id] {
        const bool open = !body->isVisible();
        body->setVisible(open);
        if (open) {
            expanded_.insert(id);
        } else {
            expanded_.remove(id);
        }
    });
    return card;
}

// Builds the block for one side: its title, the summary lines, the attachment if the row has one,
// and the full record folded away.
QWidget* ConflictScreen::version(const QString& label, const std::optional<Json>& row, bool local, QWidget* parent) {
    const AppLocalizations& t = texts();
    auto* block = new QFrame(parent);
    block->setObjectName(local ? QStringLiteral("conflict-local-version") : QStringLiteral("conflict-remote-version"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    QLabel* title = syncparts::plainLabel(label, block, QStringLiteral("conflict-version-title"));
    setPixelFont(title, 14, true);
    column->addWidget(title);
    QStringList lines = conflictVersionLines(t, row);
    // Stays empty while a local file is being hashed and when no descriptor can be had. The
    // attachment then has its label line but no size or hash.
    std::optional<SyncAttachmentDescriptor> known;
    if (const std::optional<QString> path = conflictAttachmentPath(row)) {
        known = descriptor(*path, local);
        lines << line(t.syncAttachmentFile(), conflictAttachmentLabel(t, *path, known));
    }
    column->addWidget(
        syncparts::plainLabel(lines.join(QLatin1Char('\n')), block, QStringLiteral("conflict-version-lines")));
    if (known) {
        column->addWidget(
            syncparts::plainLabel(line(t.syncSize(), DisplayText::count(known->size) + QStringLiteral(" B")), block,
                                  QStringLiteral("conflict-attachment-size")));
        QLabel* hash = syncparts::plainLabel(QStringLiteral("SHA-256: ") + known->sha256, block,
                                             QStringLiteral("conflict-attachment-hash"));
        hash->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(hash);
    }
    // The full record is indented JSON, hidden until asked for. Its open state is not kept, so a
    // rebuild folds it again.
    if (row) {
        auto* toggle = new QToolButton(block);
        toggle->setObjectName(QStringLiteral("conflict-details-toggle"));
        toggle->setText(t.syncAllRecordDetails());
        toggle->setCheckable(true);
        toggle->setAutoRaise(true);
        toggle->setProperty("fenmorDisclosure", true);  // open or closed by its arrow, flat either way
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        column->addWidget(toggle, 0, Qt::AlignLeading);
        QLabel* details =
            syncparts::plainLabel(QString::fromStdString(row->dump(2)), block, QStringLiteral("conflict-details"));
        details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont mono = details->font();
        mono.setFamily(QStringLiteral("monospace"));
        // The hint lets Qt pick another fixed-width font where no family of that name exists.
        mono.setStyleHint(QFont::Monospace);
        details->setFont(mono);
        details->hide();
        column->addWidget(details);
        connect(toggle, &QToolButton::toggled, details, [toggle, details](bool open) {
            details->setVisible(open);
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
    }
    return block;
}

// Finds an attachment's size and hash without blocking the page. A path that is itself a
// descriptor is parsed at once; a plain local path is answered from descriptors_ or sent to the
// worker, with no result for now.
std::optional<SyncAttachmentDescriptor> ConflictScreen::descriptor(const QString& path, bool local) {
    try {
        if (const auto parsed = SyncAttachmentDescriptor::parse(path)) return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A plain path from the other device names a file on that device: it is
    // shown by its last component and never opened here.
    if (!local) return std::nullopt;
    // An entry may hold no descriptor, which records a failed attempt. Searching for the key tells
    // that apart from a path not tried yet, so a failure is not repeated on each rebuild.
    const auto found = descriptors_.constFind(path);
    if (found != descriptors_.constEnd()) return *found;
    // A rebuild during the hashing asks for the same path again and must not start a second job.
    if (hashing_.contains(path)) return std::nullopt;
    // Hashing the file reads all of it (up to 20 MiB) and registers it in
    // the index: that runs on the sync worker, on its own connection. The
    // card shows the file's name meanwhile and its size and hash once the
    // worker reports.
    QFuture<QString> prepared;
    try {
        // Nothing is recorded here, so a later rebuild can try again once there is a service.
        if (!sync_ || !sync_->service()) return std::nullopt;
        prepared = sync_->service()->prepareAttachmentAsync(path);
    } catch (const std::exception&) {
        descriptors_.insert(path, std::nullopt);
        return std::nullopt;
    }
    hashing_.insert(path);
    ui::whenDone(this, prepared, [this, path](QFuture<QString> done) {
        hashing_.remove(path);
        std::optional<SyncAttachmentDescriptor> result;
        try {
            // result() rethrows an error from the worker, which is why it is read inside the try.
            result = SyncAttachmentDescriptor::parse(done.result());
        } catch (const std::exception&) {
            result.reset();
        }
        // Stored before the rebuild, which asks for this path again: with hashing_ already
        // cleared, a missing entry would start another job. A failure needs no redraw, as the card
        // would look the same.
        descriptors_.insert(path, result);
        if (result) rebuild();
    });
    return std::nullopt;
}

// Asks for confirmation and then has the worker apply the choice. It does nothing while another
// resolution is running.
void ConflictScreen::resolve(const SyncConflict& conflict, bool keepRemote, bool mergeMetadata) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !sync_ || busy_) return;
    const AppLocalizations& t = texts();
    const QString title = mergeMetadata ? t.syncMergeNotesTags() : keepRemote ? t.syncKeepRemote() : t.syncKeepLocal();
    ui::showConfirmDialog(
        host->navigator(),
        {.dialog = {.title = title,
                    .cancelLabel = t.syncCancel(),
                    .actionLabel = t.syncContinue(),
                    .objectName = QStringLiteral("conflict-resolve-dialog")},
         .message = mergeMetadata ? t.syncMergeExplain() : t.syncChoiceExplain()},
        [self = QPointer<ConflictScreen>(this), conflict, keepRemote, mergeMetadata](bool yes) {
            // The dialog may stay open for long, so the page, the controller and the service are
            // checked again before they are used.
            if (!yes || !self || !ui::StillShown(self) || !self->sync_ || !self->sync_->service()) return;
            // Set before the rebuild so that the new buttons are made disabled.
            self->busy_ = true;
            self->rebuild();
            // The resolution's transaction runs on the sync worker; the page
            // stays busy until it reports.
            QFuture<SyncChange> work =
                self->sync_->service()->resolveConflictAsync(conflict.id, keepRemote, mergeMetadata);
            // Held apart from the page, so that the outcome is still recorded when the page has
            // gone in the meantime.
            QPointer<SyncController> sync = self->sync_;
            ui::whenDone(self.data(), work, [self, sync, conflict, keepRemote](QFuture<SyncChange> done) {
                std::optional<QString> failure;
                try {
                    // A failure comes back as the future's error; a future
                    // cancelled without one (the worker closed) reports nothing.
                    done.waitForFinished();
                    if (done.isCanceled()) return;
                    if (sync) {
                        // The second argument is true only when the remote version was kept and
                        // the conflict is not about settings. A merge passes false, since its
                        // keepRemote is false.
                        sync->recordConflictResolved(conflict.peerDeviceId,
                                                     keepRemote && conflict.entityType != QLatin1String("settings"));
                    }
                } catch (const std::exception& error) {
                    // Kept for later, because the message may only be shown after the check that
                    // the page is still there.
                    failure = syncErrorMessage(texts(), error);
                }
                if (!self || !ui::StillShown(self)) return;
                if (failure) syncparts::showMessage(self, *failure);
                // Cleared before the rebuild, which reads the conflicts again and makes the
                // buttons usable. This also happens after a failure, so the user can try again.
                self->busy_ = false;
                self->rebuild();
            });
        });
}

}  // namespace fenmor
