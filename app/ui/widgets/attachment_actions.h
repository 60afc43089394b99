#pragma once
// The attached file of an entry in its details: its name and the actions to
// open, preview, save a copy of or share it.
//
// Attachment paths come from the ledger, and a restored backup or a paired
// device may have written them. So the file is judged afresh before every
// action: only a regular file whose canonical path lies inside the
// attachments folder is opened, previewed or shared, and never one that could
// run something (a program, a script, a desktop launcher), judged by its mode,
// its extension and its content type. Any other regular file can still be
// saved as a copy or shown in its folder, where the user decides what to do.
//
// The desktop (opening a file or folder, the clipboard, the save dialog) is
// reached through DesktopServices, which tests replace so nothing is launched.

#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace fenmor {

class FilePicker;

class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Opens a local file or folder with the desktop's default application;
    // false when the desktop reports that it could not.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual void copyToClipboard(const QString& text) = 0;
    // The picker whose save dialog "Save a copy" uses.
    virtual FilePicker& filePicker() = 0;

    // The desktop's own services, unless a test installed others.
    static DesktopServices& current();
    // Installs `services` (not owned) in place of the desktop's; nullptr restores them.
    static void setOverride(DesktopServices* services);

    // Hands a written file on the only way the desktop can, there being no
    // share sheet: its path goes to the clipboard and its folder is shown
    // when a launcher answers. Best effort: neither a missing launcher nor a
    // clipboard that refuses makes the file less written, so this never
    // fails; it answers whether the folder was shown.
    bool shareFile(const QString& path) noexcept;
};

// What may be done with a stored attachment path.
enum class AttachmentAccess {
    missing,   // nothing, or no regular file, at the path
    open,      // open, preview, save a copy, share
    copyOnly,  // show it in its folder, and save a copy when it lies inside the attachments folder
};

struct AttachmentCheck {
    AttachmentAccess access = AttachmentAccess::missing;
    QString canonicalPath;  // the resolved file; empty when missing
};

// The canonical path of `path` when it names a regular file whose canonical
// path lies inside `folder` (symbolic links and "." or ".." segments resolved
// first); none otherwise. The one test of "a file inside the attachments
// folder" for every action on a stored path.
std::optional<QString> fileInsideFolder(const QString& path, const QString& folder);

// Judges `storedPath` against the attachments folder `attachmentsDir`.
AttachmentCheck checkAttachment(const QString& storedPath, const QString& attachmentsDir);

// Whether the file could run something when opened: executable by its mode,
// an extension of a program, script or launcher (in any case), or content
// that the desktop would treat as one.
bool isLaunchableFile(const QFileInfo& file);

// Whether the path's extension, in any case, is one of the previewed images
// (.jpg, .jpeg, .png, .gif, .webp, .bmp).
bool isPreviewableImage(const QString& path);

class AttachmentActions : public QWidget {
    Q_OBJECT
public:
    AttachmentActions(const QString& storedPath, const QString& attachmentsDir, QWidget* parent = nullptr);

    const QString& storedPath() const { return storedPath_; }

    // Checks the file again and rebuilds the rows.
    void refresh();

private:
    void openFile();
    void preview();
    void saveCopy();
    void share();
    void showInFolder();
    // The check at the moment of an action; shows the missing row when the
    // file went away meanwhile.
    AttachmentCheck recheck();

    QString storedPath_;
    QString attachmentsDir_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace fenmor
