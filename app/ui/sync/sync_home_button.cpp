/*
 * Puts a button on the home page whose icon tells the sync health and whose red badge counts the
 * conflicts, and opens a sheet with fuller figures when it is clicked. Button and sheet each take
 * their own snapshot from the controller and read it again when the controller or the ledger
 * reports a change. When a read fails the button falls back to offline, while the sheet keeps its
 * last figures. The sheet does not open the sync center itself: it finishes its route with a
 * value, and the callback given to showSheet() then pushes the page.
 */
#include "ui/sync/sync_home_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/display_text.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/sync/sync_page_parts.h"
#include "ui/sync/sync_page_rules.h"
#include "ui/sync/sync_screen.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

// The error colour of the light and dark schemes reads well on both surfaces.
const QColor kErrorColor(0xBA, 0x1A, 0x1A);

// Serves both the last success and the last attempt, so a missing time of either kind reads as
// never synced.
QString dateLine(const std::optional<UtcTime>& time) {
    if (!time) return texts().syncNeverSynced();
    return DisplayText::date(*time, true);
}

// In the digits of the setting, as every other count.
QString number(int value) { return DisplayText::count(value); }

// The height of one figure line whichever script it is in: the taller of the
// Latin and the Arabic faces' lines, so the figures keep one pitch in both
// languages (one label of several lines takes the pitch of its own script).
int figureLinePitch(const QFont& font) {
    // The font's own height is the lower bound. Laying out a sample also counts the face that is
    // really used for that script, which may be a taller substitute.
    int pitch = QFontMetrics(font).height();
    for (const QString& sample : {QStringLiteral("Hg"), QStringLiteral("\u0645\u0632\u0627\u0645\u0646\u0629")}) {
        QTextLayout layout(sample, font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        // Rounded up so that no line is cut: with a font height of 17 and samples of 17.2 and 19.5
        // the pitch becomes 18 and then 20.
        pitch = std::max(pitch, static_cast<int>(std::ceil(line.height())));
    }
    return pitch;
}

// The status sheet: the snapshot's figures, "Sync now" and the sync center.
class SyncStatusSheet : public QWidget {
public:
    SyncStatusSheet(SyncController& controller, std::function<void()> openCenter)
        : controller_(controller), openCenter_(std::move(openCenter)) {
        setObjectName(QStringLiteral("sync-status-sheet"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 8, 24, 24);
        auto* title = new QLabel(texts().syncStatusTitle(), this);
        QFont font = title->font();
        font.setPixelSize(22);
        title->setFont(font);
        column->addWidget(title);
        progress_ = new QProgressBar(this);
        // An empty range makes Qt show a busy bar without a percentage, which fits a wait of
        // unknown length.
        progress_->setRange(0, 0);
        progress_->setMaximumHeight(4);
        progress_->setTextVisible(false);
        column->addWidget(progress_);
        lines_ = new QWidget(this);
        lines_->setObjectName(QStringLiteral("sync-status-lines"));
        auto* linesColumn = new QVBoxLayout(lines_);
        linesColumn->setContentsMargins(0, 0, 0, 0);
        linesColumn->setSpacing(0);
        column->addWidget(lines_);
        error_ = new QLabel(this);
        error_->setObjectName(QStringLiteral("sync-status-error"));
        error_->setWordWrap(true);
        QPalette errorPalette = error_->palette();
        errorPalette.setColor(QPalette::WindowText, kErrorColor);
        error_->setPalette(errorPalette);
        column->addWidget(error_);
        notice_ = new QLabel(this);
        notice_->setObjectName(QStringLiteral("sync-status-notice"));
        notice_->setWordWrap(true);
        column->addWidget(notice_);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        syncNow_ = new QPushButton(ui::icon(QStringLiteral("sync")), texts().syncNow(), this);
        syncNow_->setObjectName(QStringLiteral("sync-now"));
        syncNow_->setProperty("fenmorButton", QStringLiteral("filled"));
        connect(syncNow_, &QPushButton::clicked, this, [this] { syncNow(); });
        row->addWidget(syncNow_);
        auto* center = new QPushButton(texts().syncOpenCenter(), this);
        center->setObjectName(QStringLiteral("open-sync-center"));
        center->setProperty("fenmorButton", QStringLiteral("outlined"));
        connect(center, &QPushButton::clicked, this, [this] { openCenter_(); });
        row->addWidget(center);
        row->addStretch(1);
        column->addLayout(row);

        connect(&controller_, &SyncController::changed, this, [this] { refresh(); });
        // The sheet is the context of the subscription. Without a ledger only the controller's
        // signal would bring figures, so the first read is made directly.
        if (UiLedger repository = controller_.repository()) {
            repository->subscribeChanges(this, [this](int) { refresh(); });
        } else {
            refresh();
        }
    }

private:
    void refresh() {
        try {
            snapshot_ = controller_.statusSnapshot();
        } catch (const std::exception&) {
            // The previous figures stay; without any the progress bar shows.
        }
        render();
    }

    void render() {
        progress_->setVisible(!snapshot_);
        lines_->setVisible(snapshot_.has_value());
        if (snapshot_) {
            const SyncStatusSnapshot& s = *snapshot_;
            const auto line = [](const QString& label, const QString& value) {
                return label + QStringLiteral(": ") + value;
            };
            QStringList lines;
            lines << syncHealthLabel(texts(), s.health);
            lines << line(texts().syncLastSuccessful(), dateLine(s.lastSuccessfulSync));
            lines << line(texts().syncLastAttempted(), dateLine(s.lastAttemptAt));
            // With a single named device its name stands in place of the count; otherwise the
            // number of trusted devices is shown.
            lines << line(texts().syncTrustedDevices(),
                          syncparts::isolated(s.singleDeviceName.value_or(number(s.trustedDevices))));
            // Two reachable devices out of three give "2/3". The pair is isolated as one piece,
            // not number by number, so that its order holds in a right-to-left line.
            lines << line(
                texts().syncReachableDevices(),
                syncparts::isolated(number(s.reachableDevices) + QLatin1Char('/') + number(s.trustedDevices)));
            lines << line(texts().syncPendingOutgoing(), number(s.pendingOutgoing));
            // A fixed dash: no figure is read from the snapshot for this line.
            lines << line(texts().syncPendingIncoming(), QStringLiteral("—"));
            lines << line(texts().syncConflictsLine(), number(s.conflicts));
            lines << line(texts().syncAttachmentQueue(), number(s.pendingAttachments));
            showLines(lines);
        }
        error_->setText(error_text_);
        // An empty text stands for nothing to say, and hiding the label keeps it from taking room
        // in the column.
        error_->setVisible(!error_text_.isEmpty());
        notice_->setText(notice_text_);
        notice_->setVisible(!notice_text_.isEmpty());
        syncNow_->setEnabled(!running_);
        syncNow_->setText(running_ ? texts().syncHealthSyncing() : texts().syncNow());
    }

    // One label a line, each at the same height, reused as the figures change.
    void showLines(const QStringList& lines) {
        // Labels are only ever added. render() passes nine lines each time, so they are made on
        // the first call and merely get new text afterwards.
        while (lineLabels_.size() < lines.size()) {
            auto* label = new QLabel(lines_);
            label->setObjectName(QStringLiteral("sync-status-line"));
            label->setTextFormat(Qt::PlainText);
            lines_->layout()->addWidget(label);
            lineLabels_ << label;
        }
        // Goes over the labels, not the lines, so that a label without a line would be emptied and
        // hidden instead of keeping an old figure.
        for (qsizetype i = 0; i < lineLabels_.size(); ++i) {
            QLabel* label = lineLabels_[i];
            // Worked out again on each pass, because the label's font can change while the sheet
            // is open.
            label->setFixedHeight(figureLinePitch(label->font()));
            label->setText(i < lines.size() ? syncparts::directed(lines[i]) : QString());
            label->setVisible(i < lines.size());
        }
    }

    void syncNow() {
        // Rendered before the call, so the button is disabled and the message of the previous try
        // is gone while the controller works. Both texts start empty, so at most one of them is
        // set afterwards.
        running_ = true;
        error_text_.clear();
        notice_text_.clear();
        render();
        // The sheet may be destroyed during syncAllNow(), for instance if a slot run by it closes
        // the sheet. Each use of a member after the call therefore depends on self.
        QPointer<SyncStatusSheet> self(this);
        try {
            controller_.syncAllNow();
            if (self) notice_text_ = texts().syncNowNotice();
        } catch (const std::exception& failure) {
            if (self) {
                error_text_ = syncErrorMessage(texts(), failure);
            }
        }
        if (!self) return;
        // Cleared before refresh(), whose render() enables the button and shows the text set
        // above, even when the new read fails.
        running_ = false;
        refresh();
    }

    // Held by reference, so the controller must outlive the sheet.
    SyncController& controller_;
    std::function<void()> openCenter_;
    // Empty until the first successful read, and never emptied again after it.
    std::optional<SyncStatusSnapshot> snapshot_;
    bool running_ = false;
    QString error_text_;
    QString notice_text_;
    QProgressBar* progress_;
    QWidget* lines_;
    QList<QLabel*> lineLabels_;
    QLabel* error_;
    QLabel* notice_;
    QPushButton* syncNow_;
};

}  // namespace

QString syncHealthLabel(const AppLocalizations& t, SyncHealth health) {
    switch (health) {
        case SyncHealth::disabled: return t.syncHealthDisabled();
        case SyncHealth::synced: return t.syncHealthSynced();
        case SyncHealth::syncing: return t.syncHealthSyncing();
        case SyncHealth::issue: return t.syncHealthIssue();
        case SyncHealth::offline: return t.syncHealthOffline();
        case SyncHealth::conflicts: return t.syncHealthConflicts();
    }
    // Reached only by a value outside the cases above. With no default in the switch, a compiler
    // can warn when a new state has no label.
    return t.syncHealthOffline();
}

QString syncHealthIcon(SyncHealth health) {
    switch (health) {
        case SyncHealth::disabled: return QStringLiteral("sync_disabled");
        case SyncHealth::synced: return QStringLiteral("check_circle_outline");
        case SyncHealth::syncing: return QStringLiteral("sync");
        case SyncHealth::issue: return QStringLiteral("sync_problem");
        case SyncHealth::offline: return QStringLiteral("wifi_off");
        case SyncHealth::conflicts: return QStringLiteral("warning");
    }
    // The same fallback as in syncHealthLabel(), so that icon and words agree for an unexpected
    // value too.
    return QStringLiteral("wifi_off");
}

// These two states draw the button's icon in kErrorColor; for the others refresh() passes an
// invalid colour, which names no tint.
bool syncHealthIsError(SyncHealth health) { return health == SyncHealth::issue || health == SyncHealth::conflicts; }

SyncHomeButton::SyncHomeButton(const AppServices& services, QWidget* parent)
    : QToolButton(parent), services_(services), badgeLabel_(new QLabel(this)) {
    setObjectName(QStringLiteral("home-sync-status"));
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    setMinimumSize(40, 40);
    badgeLabel_->setObjectName(QStringLiteral("home-sync-badge"));
    badgeLabel_->setAlignment(Qt::AlignCenter);
    badgeLabel_->setStyleSheet(QStringLiteral("background:#BA1A1A;color:white;border-radius:8px;font-size:10px;"));
    // A radius of 8 on a 16-pixel square gives a circle. Moved to x = 24 it ends at 40, the
    // button's minimum width, and so sits in the top right corner.
    badgeLabel_->setFixedSize(16, 16);
    badgeLabel_->move(24, 0);
    connect(this, &QToolButton::clicked, this, &SyncHomeButton::openStatus);
    if (services_.syncController) {
        connect(services_.syncController, &SyncController::changed, this, &SyncHomeButton::refresh);
    }
    // As in the sheet: without a ledger to subscribe to, the first state has to be read here, or
    // the button would have no icon until the controller signals a change.
    if (services_.repository) {
        services_.repository->subscribeChanges(this, [this](int) { refresh(); });
    } else {
        refresh();
    }
}

void SyncHomeButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // Icon and badge stay valid in another language, but the tooltip, the accessible name and the
    // digits do not.
    if (event->type() == QEvent::LanguageChange) refresh();
}

void SyncHomeButton::refresh() {
    // Both are reset before the read, so a missing controller or a failed snapshot leaves the
    // offline icon and no badge instead of an old count.
    health_ = SyncHealth::offline;
    badge_ = 0;
    if (services_.syncController) {
        try {
            const SyncStatusSnapshot snapshot = services_.syncController->statusSnapshot();
            health_ = snapshot.health;
            badge_ = snapshot.conflicts;
        } catch (const std::exception&) {
            // Shown as offline until a read succeeds.
        }
    }
    setIcon(ui::IconFont::icon(syncHealthIcon(health_), syncHealthIsError(health_) ? kErrorColor : QColor()));
    const QString label = syncHealthLabel(texts(), health_);
    setToolTip(label);
    // The button shows no words, so a screen reader depends on this name to tell the state.
    setAccessibleName(label);
    badgeLabel_->setText(number(badge_));
    badgeLabel_->setVisible(badge_ > 0);
}

void SyncHomeButton::openStatus() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !services_.syncController) return;
    // The callback below runs when the sheet ends, by which time the host may be gone; the weak
    // pointer lets it notice.
    QPointer<ui::OverlayHost> overlay(host);
    // Copied for the callback, which must not depend on this button still existing when the sheet
    // ends.
    const AppServices services = services_;
    // The sheet's button needs the route, but showSheet() returns the route only after it is given
    // the sheet. Both sides therefore share an object that is empty at first and filled by the
    // assignment below, before a click can reach it.
    auto route = std::make_shared<ui::Route<bool>>();
    auto* sheet = new SyncStatusSheet(*services_.syncController, [route] { route->finish(true); });
    *route = host->navigator().showSheet<bool>(
        sheet, {.objectName = QStringLiteral("sync-status")}, [overlay, services](std::optional<bool> open) {
            // No value means the sheet was closed in some other way than by the sync center
            // button, and then no page is pushed.
            if (!open || !overlay) return;
            overlay->navigator().pushPage<bool>(new SyncScreen(services), {.title = SyncScreen::pageTitle(texts()),
                                                                           .backTooltip = texts().pageBackTooltip(),
                                                                           .objectName = QStringLiteral("sync-page")});
        });
}

}  // namespace fenmor
