/*
 * Decides what may be done with an entry's attachment and offers just that as a column of rows.
 * checkAttachment resolves the stored path and sorts the file into missing, copy only or open;
 * refresh() builds the rows from that answer. The file can change while the rows are on screen, so
 * each click handler checks again through recheck() and then works with the canonical path it
 * returned, not with the stored one. Links to the desktop, the clipboard and the file picker go
 * through DesktopServices::current(), which an override can replace.
 */
#include "ui/widgets/attachment_actions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <filesystem>

#include "core/errors/data_exceptions.h"
#include "core/thread_handoff.h"
#include "l10n/app_localizations.h"
#include "services/attachment_service.h"
#include "ui/file_dialogs/qt_file_picker.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

// ---- the desktop ----

namespace {

// The real desktop, used while no override is set. It keeps its picker as a member, so the
// reference filePicker() hands out lives as long as this object.
class SystemDesktopServices final : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
    void copyToClipboard(const QString& text) override {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    }
    FilePicker& filePicker() override { return picker_; }

private:
    QtFilePicker picker_;
};

// Not owned: whoever sets an override keeps it alive while it is in use and takes it back by
// setting null.
DesktopServices* desktopOverride = nullptr;

}  // namespace

DesktopServices& DesktopServices::current() {
    if (desktopOverride) return *desktopOverride;
    // Created on the first call without an override, then kept until the program ends; saveCopy
    // relies on this when it holds the picker's address across its asynchronous work.
    static SystemDesktopServices system;
    return system;
}

void DesktopServices::setOverride(DesktopServices* services) { desktopOverride = services; }

// Puts the file's path on the clipboard and opens the folder that holds it, not the file itself:
// for /a/b/receipt.pdf it opens /a/b. The result tells only whether the folder was opened.
bool DesktopServices::shareFile(const QString& path) noexcept {
    // Two separate try blocks, so a failing clipboard does not keep the folder from opening.
    // Nothing may escape, since an exception leaving a noexcept function ends the program.
    try {
        copyToClipboard(path);
    } catch (...) {
    }
    try {
        return openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    } catch (...) {
        return false;
    }
}

// ---- the rule ----

namespace {

// Programs, scripts and launchers of the desktops the ledger's files may come
// from; opening one would run it or offer to.
const QStringList& launchableExtensions() {
    // clang-format off
    static const QStringList extensions{
        // Windows programs, installers, scripts and shortcuts
        "exe", "com", "bat", "cmd", "msi", "msp", "mst", "scr", "pif", "cpl", "dll", "sys", "ps1", "psm1", "psd1",
        "vbs", "vbe", "js", "jse", "wsf", "wsh", "hta", "lnk", "url", "reg", "inf", "scf", "appref-ms", "msc",
        "gadget", "application",
        // Unix programs, scripts and desktop launchers
        "sh", "bash", "zsh", "csh", "ksh", "fish", "command", "run", "bin", "out", "elf", "so", "appimage",
        "desktop", "directory", "py", "pyw", "pyc", "pl", "rb", "php", "lua", "tcl",
        // Packages and archives that install or run
        "jar", "apk", "deb", "rpm", "flatpakref", "snap", "app", "pkg", "dmg", "workflow", "xpi"};
    // clang-format on
    return extensions;
}

// Content types the desktop would run or install rather than show.
const QStringList& launchableTypes() {
    static const QStringList types{"application/x-executable",
                                   "application/x-pie-executable",
                                   "application/x-sharedlib",
                                   "application/x-desktop",
                                   "application/x-shellscript",
                                   "application/x-ms-dos-executable",
                                   "application/x-msdownload",
                                   "application/x-msi",
                                   "application/x-ms-shortcut",
                                   "application/x-bat",
                                   "application/java-archive",
                                   "application/x-java-archive",
                                   "application/x-perl",
                                   "application/x-ruby",
                                   "application/x-php",
                                   "application/javascript",
                                   "text/x-python",
                                   "text/x-python3",
                                   "application/x-appimage",
                                   "application/vnd.microsoft.portable-executable"};
    return types;
}

// The overload with an error code answers false where the other would throw, for instance when the
// path cannot be read. Folders and devices are false too.
bool isRegularFile(const QString& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), error);
}

}  // namespace

// Three tests, from the cheapest to the dearest: permissions, name, then content type, which may
// need the file to be read. One hit is enough.
bool isLaunchableFile(const QFileInfo& file) {
    constexpr QFileDevice::Permissions anyExecute =
        QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // A single execute bit for whichever user counts, whatever the file is called, so a picture
    // marked executable is treated as launchable.
    if (file.permissions() & anyExecute) return true;
    // Every extension counts: "report.pdf.exe" is a program, and so is "setup.EXE".
    const QStringList parts = file.fileName().toLower().split(QLatin1Char('.'));
    // Starts at 1 because the first part is the base name: a file called just "run" passes this
    // test, while "report.pdf.exe" is checked for "pdf" and then "exe". A middle part counts as
    // well, so "my.app.pdf" is launchable because of "app".
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (launchableExtensions().contains(parts[i])) return true;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchDefault);
    for (const QString& name : launchableTypes()) {
        // inherits() is true for the type itself and for types derived from it, so the list can
        // name a parent type and cover its more specific kinds.
        if (type.inherits(name)) return true;
    }
    return false;
}

// Goes by the name only, without reading the file; whether it really decodes shows in preview().
// The list is in lower case and with the dot, so "SCAN.PNG" matches only after lowering.
bool isPreviewableImage(const QString& path) {
    static const QStringList images{".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp"};
    return images.contains(AttachmentService::extensionOf(path).toLower());
}

namespace {

// The canonical path of a regular file at `path`; empty when there is none.
// Symbolic links and "." or ".." segments are resolved before anything is compared.
QString canonicalRegularFile(const QString& path) {
    if (path.isEmpty()) return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty when nothing exists at the path, which also covers a link whose
    // target is gone. What remains may still be a folder, hence the second test.
    if (canonical.isEmpty() || !isRegularFile(canonical)) return {};
    return canonical;
}

// `canonical` must already be resolved, as only the folder is resolved here. An empty or absent
// folder contains nothing.
bool liesInside(const QString& canonical, const QString& folder) {
    const QString root = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    // The added slash makes the match end at a folder boundary: with root /a/files, the path
    // /a/files-old/x.pdf would otherwise count as inside.
    return !root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

}  // namespace

// Returns the resolved path rather than the one passed in, so the caller goes on with the very
// path that was compared.
std::optional<QString> fileInsideFolder(const QString& path, const QString& folder) {
    const QString canonical = canonicalRegularFile(path);
    if (canonical.isEmpty() || !liesInside(canonical, folder)) return std::nullopt;
    return canonical;
}

// The one rule behind the rows and their click handlers. Since the path is resolved first, a link
// inside the folder is judged by the file it leads to.
AttachmentCheck checkAttachment(const QString& storedPath, const QString& attachmentsDir) {
    const QString canonical = canonicalRegularFile(storedPath);
    if (canonical.isEmpty()) return {};
    // Only a stored copy is looked into (its type may be read from its
    // content); the ledger's own files never are, even through a link.
    if (!AttachmentService::storedCopyPath(canonical, attachmentsDir) || isLaunchableFile(QFileInfo(canonical))) {
        // The canonical path is returned here too, because showing the folder and saving a copy
        // still need it for a file that must not be opened.
        return {AttachmentAccess::copyOnly, canonical};
    }
    return {AttachmentAccess::open, canonical};
}

// ---- the preview ----

namespace {

// The image, zoomed with the wheel (or Ctrl and +/-) and panned by dragging.
class ImagePreview final : public QGraphicsView {
public:
    // The scene is a child of the view and owns the pixmap item, so all of them go when the view
    // does. AnchorUnderMouse keeps the point below the pointer in place while zooming.
    explicit ImagePreview(const QPixmap& pixmap, QWidget* parent = nullptr) : QGraphicsView(parent) {
        setObjectName(QStringLiteral("attachment-preview-image"));
        setScene(new QGraphicsScene(this));
        scene()->addItem(new QGraphicsPixmapItem(pixmap));
        setDragMode(QGraphicsView::ScrollHandDrag);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setRenderHint(QPainter::SmoothPixmapTransform);
        setFrameShape(QFrame::NoFrame);
        setMinimumSize(320, 240);
        setBackgroundBrush(ui::KitTheme::current().surfaceContainerLow);
    }
    QSize sizeHint() const override { return {640, 480}; }
    // The horizontal scale stands for the whole zoom; this holds as long as the view is only
    // scaled evenly and never rotated.
    qreal zoom() const { return transform().m11(); }

protected:
    void showEvent(QShowEvent* event) override {
        QGraphicsView::showEvent(event);
        // Fits on the first show only, when the viewport has its real size; a later show keeps the
        // zoom the user chose.
        if (!fitted_) {
            fitted_ = true;
            const QRectF bounds = scene()->itemsBoundingRect();
            // Only shrinks: a small image stays at its own size. An image of 2000 x 1000 in a
            // viewport of 640 x 480 is limited by its width and shown at about 0.32.
            if (bounds.width() > viewport()->width() || bounds.height() > viewport()->height()) {
                fitInView(bounds, Qt::KeepAspectRatio);
            }
        }
    }
    void wheelEvent(QWheelEvent* event) override {
        // 0.8 is 1 / 1.25, so a step in followed by a step out returns to the same zoom.
        zoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
        // Accepting the event keeps it from scrolling whatever lies around the preview.
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // On many keyboards plus is Shift and the "=" key, so the plain key zooms in as well.
        // Other keys go to the base class, which pans with the arrows.
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
            zoomBy(1.25);
        } else if (event->key() == Qt::Key_Minus) {
            zoomBy(0.8);
        } else {
            QGraphicsView::keyPressEvent(event);
        }
    }

private:
    void zoomBy(qreal factor) {
        const qreal next = zoom() * factor;
        // A step that would leave the range 0.05 to 20 is dropped, not cut to the limit: at 17 the
        // next step would be 21.25, so the zoom stays at 17.
        if (next < 0.05 || next > 20) return;
        scale(factor, factor);
    }
    bool fitted_ = false;
};

// One clickable row in the shared look. `key` becomes the object name by which the row can be
// found; the parent owns the button. The style sheet is there because a push button centres its
// text by default.
QPushButton* actionRow(const QString& key, const QString& iconName, const QString& label, QWidget* parent) {
    auto* button = new QPushButton(ui::icon(iconName), label, parent);
    button->setObjectName(key);
    button->setFlat(true);
    button->setMinimumHeight(44);
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 12px; }"));
    return button;
}

}  // namespace

// ---- the rows ----

AttachmentActions::AttachmentActions(const QString& storedPath, const QString& attachmentsDir, QWidget* parent)
    : QWidget(parent), storedPath_(storedPath), attachmentsDir_(attachmentsDir) {
    setObjectName(QStringLiteral("attachment-actions"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // Needs column_, so it comes after the layout is made.
    refresh();
}

// Throws the old rows away and builds new ones from a fresh check, under a new content_ widget, so
// no row of an earlier state can linger.
void AttachmentActions::refresh() {
    if (content_) {
        column_->removeWidget(content_);
        content_->hide();
        // Deleted later, not at once: refresh() can run from a click on a button inside content_,
        // which must outlive its own signal. Hiding it first keeps the old rows from showing until
        // then.
        content_->deleteLater();
    }
    const AppLocalizations& texts = AppLocalizations::active();
    const ui::KitTheme& theme = ui::KitTheme::current();
    const AttachmentCheck check = checkAttachment(storedPath_, attachmentsDir_);
    content_ = new QWidget(this);
    auto* rows = new QVBoxLayout(content_);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    column_->addWidget(content_);

    // A missing file gets the message alone; there is nothing left to open, copy or show.
    if (check.access == AttachmentAccess::missing) {
        auto* row = new QWidget(content_);
        row->setObjectName(QStringLiteral("attachment-missing"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        auto* icon = new QLabel(row);
        icon->setPixmap(ui::IconFont::pixmap(QStringLiteral("broken_image"), 22, theme.error, devicePixelRatioF()));
        auto* text = new QLabel(texts.attachmentMissing(), row);
        text->setObjectName(QStringLiteral("attachment-missing-text"));
        text->setWordWrap(true);
        line->addWidget(icon);
        line->addWidget(text, 1);
        rows->addWidget(row);
        return;
    }

    // copyOnly has two causes, a launchable stored copy or a file outside the attachments folder.
    // This flag tells them apart, for the note's text and for the save row.
    const bool inside = AttachmentService::storedCopyPath(storedPath_, attachmentsDir_).has_value();
    auto* card = new QFrame(content_);
    card->setObjectName(QStringLiteral("attachment-card"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardRows = new QVBoxLayout(card);
    cardRows->setContentsMargins(4, 4, 4, 4);
    cardRows->setSpacing(0);
    rows->addWidget(card);

    auto* nameRow = new QWidget(card);
    auto* nameLine = new QHBoxLayout(nameRow);
    nameLine->setContentsMargins(12, 8, 12, 8);
    auto* clip = new QLabel(nameRow);
    clip->setPixmap(ui::IconFont::pixmap(QStringLiteral("attach_file"), 22, {}, devicePixelRatioF()));
    // The name as stored; where the path is a link, this is the link's name and not its target's.
    auto* name = new QLabel(QFileInfo(storedPath_).fileName(), nameRow);
    name->setObjectName(QStringLiteral("attachment-name"));
    name->setWordWrap(true);
    nameLine->addWidget(clip);
    nameLine->addWidget(name, 1);
    cardRows->addWidget(nameRow);

    // The rows for a file that may be opened. Their handlers check again, so a row that has gone
    // stale does not act on its old answer.
    if (check.access == AttachmentAccess::open) {
        auto* open =
            actionRow(QStringLiteral("attachment-open"), QStringLiteral("open_in_new"), texts.attachmentOpen(), card);
        connect(open, &QPushButton::clicked, this, &AttachmentActions::openFile);
        cardRows->addWidget(open);
        if (isPreviewableImage(storedPath_)) {
            auto* preview = actionRow(QStringLiteral("attachment-preview"), QStringLiteral("image"),
                                      texts.attachmentPreview(), card);
            connect(preview, &QPushButton::clicked, this, &AttachmentActions::preview);
            cardRows->addWidget(preview);
        }
    } else {
        auto* note = new QLabel(inside ? texts.attachmentNotOpened() : texts.attachmentOutsideFolder(), card);
        note->setObjectName(QStringLiteral("attachment-not-opened"));
        note->setWordWrap(true);
        note->setContentsMargins(12, 4, 12, 8);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, theme.onSurfaceVariant);
        note->setPalette(palette);
        cardRows->addWidget(note);
    }
    // A copy reads the file: only of a stored copy inside the folder.
    if (inside) {
        auto* save = actionRow(QStringLiteral("attachment-save-copy"), QStringLiteral("save_alt"),
                               texts.attachmentSaveCopy(), card);
        connect(save, &QPushButton::clicked, this, &AttachmentActions::saveCopy);
        cardRows->addWidget(save);
    }
    // The last row is one or the other: sharing for a file that may be opened, otherwise just its
    // folder.
    if (check.access == AttachmentAccess::open) {
        auto* shareRow =
            actionRow(QStringLiteral("attachment-share"), QStringLiteral("share"), texts.attachmentShare(), card);
        connect(shareRow, &QPushButton::clicked, this, &AttachmentActions::share);
        cardRows->addWidget(shareRow);
    } else {
        auto* folder = actionRow(QStringLiteral("attachment-show-folder"), QStringLiteral("folder_open"),
                                 texts.attachmentShowInFolder(), card);
        connect(folder, &QPushButton::clicked, this, &AttachmentActions::showInFolder);
        cardRows->addWidget(folder);
    }
}

// Rebuilds the rows only when the file is gone. copyOnly is left to the caller, because saving and
// showing the folder still work then, while opening, previewing and sharing must stop.
AttachmentCheck AttachmentActions::recheck() {
    const AttachmentCheck check = checkAttachment(storedPath_, attachmentsDir_);
    if (check.access == AttachmentAccess::missing) refresh();
    return check;
}

void AttachmentActions::openFile() {
    const AttachmentCheck check = recheck();
    if (check.access != AttachmentAccess::open) {
        // The file may no longer be opened, so the rows are rebuilt without the open row.
        if (check.access == AttachmentAccess::copyOnly) refresh();
        return;
    }
    bool opened = false;
    try {
        // Opens the path that was just checked; the stored one could be a link. An exception from
        // the launcher counts as a failure and gives the same message.
        opened = DesktopServices::current().openUrl(QUrl::fromLocalFile(check.canonicalPath));
    } catch (...) {
        opened = false;
    }
    if (!opened && ui::StillShown(this)) {
        TopFeedback::error(this, AppLocalizations::active().attachmentOpenFailed());
    }
}

// Decodes the image before any dialog is made, so a file that cannot be read ends in an error
// message and not in an empty window.
void AttachmentActions::preview() {
    const AttachmentCheck check = recheck();
    if (check.access != AttachmentAccess::open || !isPreviewableImage(check.canonicalPath)) {
        if (check.access == AttachmentAccess::copyOnly) refresh();
        return;
    }
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    const AppLocalizations& texts = AppLocalizations::active();
    QImageReader reader(check.canonicalPath);
    // Applies the orientation recorded in the file; without it, photos taken with a turned camera
    // would lie on their side. It must be set before read().
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        TopFeedback::error(this, texts.attachmentOpenFailed());
        return;
    }
    auto* dialog = new ui::DialogFrame({.title = QFileInfo(storedPath_).fileName(),
                                        .actionLabel = texts.entryDetailsClose(),
                                        .objectName = QStringLiteral("attachment-preview-dialog"),
                                        .actionObjectName = QStringLiteral("attachment-preview-close")});
    dialog->setBody(new ImagePreview(QPixmap::fromImage(image)));
    auto route = host->navigator().showDialog<bool>(dialog, {}, {.dismissible = true, .maxWidth = 960});
    // The route is captured by value, as this function has returned long before the button is
    // pressed. With the dialog as context, the connection ends together with it.
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog, [route] { route.dismiss(); });
}

// Also allowed for copyOnly: a program among the attachments may be copied out, though not opened
// from here.
void AttachmentActions::saveCopy() {
    const AttachmentCheck check = recheck();
    if (check.access == AttachmentAccess::missing) return;
    // Taken before the work starts and carried into the handlers, which run later, when the rows
    // may have left the screen.
    const ui::StillShown shown(this);
    // Fetched once, so the whole save uses the same picker even if the override changes meanwhile.
    FilePicker* picker = &DesktopServices::current().filePicker();
    // With `this` as context, the handlers run on the widget's thread and are not called once it
    // has been destroyed.
    AttachmentService::saveCopy(
        check.canonicalPath, attachmentsDir_,
        [picker](const QByteArray& bytes, const QString& name) { return picker->saveFile(bytes, name); }, this)
        .then(this, handedOver([this, shown](const std::optional<QUrl>& where) {
                  // No URL means nothing was saved, for instance because the user cancelled, so
                  // there is no message.
                  if (where && shown) TopFeedback::success(this, AppLocalizations::active().attachmentSaved());
              }))
        .onFailed(this, handedOver([this, shown](const LedgerFileRefusedException&) {
                      // The specific handler has to come before the general one below, which takes
                      // every failure and would hide this message.
                      if (shown) TopFeedback::error(this, AppLocalizations::active().saveTargetLedgerFile());
                  }))
        .onFailed(this, handedOver([this, shown] {
                      if (shown) TopFeedback::error(this, AppLocalizations::active().attachmentSaveFailed());
                  }));
}

void AttachmentActions::share() {
    const AttachmentCheck check = recheck();
    if (check.access != AttachmentAccess::open) {
        if (check.access == AttachmentAccess::copyOnly) refresh();
        return;
    }
    // The file is there whatever the launcher does: the user is told where,
    // with the path on the clipboard, ready to paste into whatever shares it.
    const bool shown = DesktopServices::current().shareFile(check.canonicalPath);
    // `shown` is the launcher's answer here, unlike in saveCopy. When the folder did open, the
    // user sees it and needs no message.
    if (!shown && ui::StillShown(this)) {
        TopFeedback::success(this, AppLocalizations::active().sharedFilePathCopied(check.canonicalPath));
    }
}

void AttachmentActions::showInFolder() {
    const AttachmentCheck check = recheck();
    if (check.access == AttachmentAccess::missing) return;
    bool opened = false;
    try {
        // Only the folder is handed to the desktop, never the file, which is why this works for
        // copyOnly too. For a link it is the folder of the target.
        opened = DesktopServices::current().openUrl(QUrl::fromLocalFile(QFileInfo(check.canonicalPath).absolutePath()));
    } catch (...) {
        opened = false;
    }
    if (!opened && ui::StillShown(this)) TopFeedback::error(this, AppLocalizations::active().operationFailed());
}

}  // namespace fenmor
