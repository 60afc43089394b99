#pragma once
// The review of open sync conflicts: one card per record (per financial
// group from one device), the two versions side by side, and the choice of
// keeping this device's version, the other device's, or, for an entry whose
// sides differ only in notes and tags, merging them.
//
// Only this device's own attachment file is ever looked up and hashed (on
// the sync worker; its size and hash show once it reports). What the other
// device sent is shown, never opened: a path that is not a descriptor shows
// its last component only.

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

#include "frame_services/sync/sync_controller.h"
#include "sync/sync_attachment_store.h"
#include "sync/sync_engine.h"
#include "ui/widgets/page_components.h"

class QVBoxLayout;

namespace fenmor {

class AppLocalizations;
class SyncController;

class ConflictScreen : public QWidget {
    Q_OBJECT
public:
    explicit ConflictScreen(SyncController* controller, QWidget* parent = nullptr);
    static QString pageTitle(const AppLocalizations& texts);

    SyncController* controller() const { return sync_; }
    bool isBusy() const { return busy_; }
    // Reads the conflicts again and shows them.
    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildCard(const SyncConflict& conflict, QWidget* parent);
    QWidget* version(const QString& label, const std::optional<Json>& row, bool local, QWidget* parent);
    std::optional<SyncAttachmentDescriptor> descriptor(const QString& path, bool local);
    void resolve(const SyncConflict& conflict, bool keepRemote, bool mergeMetadata);

    QPointer<SyncController> sync_;
    bool busy_ = false;
    // Looked-up descriptors of this device's own attachment paths, kept for the life of the page.
    QHash<QString, std::optional<SyncAttachmentDescriptor>> descriptors_;
    // Those whose hashing is under way on the sync worker.
    QSet<QString> hashing_;
    QSet<QString> expanded_;
    bool loaded_ = false;
    QVBoxLayout* column_;
    RebuiltSection content_{RebuiltSection::Old::deletedLater};
};

}  // namespace fenmor
