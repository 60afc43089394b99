// The application's own dependencies of the entry sheet: the shared entity
// editor, the file picker with the attachment store, and the share action.
#include "ui/entries/entry_sheet_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "repositories/finance_repository.h"
#include "services/attachment_service.h"
#include "ui/app_services.h"
#include "ui/file_dialogs/qt_file_picker.h"
#include "ui/widgets/attachment_actions.h"
#include "ui/widgets/entity_editor_dialog.h"

namespace fenmor {

// Fills each dependency the caller left empty with the application's own and keeps those already
// set, so a caller can replace one and leave the rest. The functions are called long after this
// one has returned, so they capture copies of the ledger handle and not the `services` reference.
// The editor and the attachment picker report a dismissal as an empty optional, which the sheet
// takes as no change. The clock is a pointer to a shared instance that the sheet does not own.
EntrySheetDependencies withApplicationDefaults(EntrySheetDependencies dependencies, const AppServices& services) {
    if (!dependencies.clock) dependencies.clock = &SystemClock::instance();
    if (!dependencies.editEntity) {
        dependencies.editEntity = [](QWidget* context, EntrySheetEntityKind kind, const QList<Category>& categories,
                                     std::function<void(std::optional<EntrySheetNewEntity>)> done) {
            EntityEditorOptions options;
            switch (kind) {
                case EntrySheetEntityKind::person:
                    // The ledger keeps people as owners, so a person opens the owner editor, with
                    // the purpose switched off.
                    options.kind = EntityEditorKind::owner;
                    options.color = QStringLiteral("0xFFB07744");
                    options.icon = QStringLiteral("person");
                    options.allowPurpose = false;
                    break;
                case EntrySheetEntityKind::wallet:
                    options.kind = EntityEditorKind::wallet;
                    options.color = QStringLiteral("0xFF177E71");
                    options.icon = QStringLiteral("wallet");
                    options.walletType = QStringLiteral("cash");
                    break;
                case EntrySheetEntityKind::category:
                    options.kind = EntityEditorKind::category;
                    options.color = QStringLiteral("0xFF597888");
                    options.icon = QStringLiteral("category");
                    // Only a category can have a parent, so only its editor is given the existing
                    // ones to choose from.
                    options.categories = categories;
                    break;
            }
            showEntityEditorDialog(context, options, [done](std::optional<EntityEditorResult> result) {
                if (!result) {
                    // `done` is called on dismissal too, so the caller hears the end of every
                    // edit.
                    done(std::nullopt);
                    return;
                }
                // All fields are passed on whatever the kind; the sheet's create() reads those
                // that belong to it, such as walletType for a wallet and parentId for a category.
                done(EntrySheetNewEntity{.name = result->name,
                                         .notes = result->notes,
                                         .color = result->color,
                                         .icon = result->icon,
                                         .walletType = result->walletType,
                                         .active = result->active,
                                         .parentId = result->parentId});
            });
        };
    }
    if (!dependencies.pickAttachment) {
        UiLedger repository = services.repository;
        dependencies.pickAttachment = [repository](QWidget*) -> QFuture<std::optional<QString>> {
            // Without a ledger there is no folder to store into. The ready, empty answer looks
            // like a dismissed picker, so the sheet stays as it is.
            if (!repository) return QtFuture::makeReadyFuture(std::optional<QString>());
            // Shared by the lambda and its continuation below, which keeps the picker alive until
            // the file choice has been answered, after this function has returned.
            auto picker = std::make_shared<QtFilePicker>(repository->documentsDir());
            const QString folder = AttachmentService::attachmentsFolder(repository->documentsDir());
            return AttachmentService::pickAndStore(
                [picker] {
                    return picker->pickFile().then([picker](std::optional<PlatformFile> file) {
                        // A dismissed dialog stays an empty optional through each step, so it is
                        // not mistaken for a failure.
                        if (!file) return std::optional<PickedAttachment>();
                        return std::optional<PickedAttachment>(PickedAttachment{file->name, file->path()});
                    });
                },
                folder);
        };
    }
    if (!dependencies.shareAttachment) {
        UiLedger repository = services.repository;
        dependencies.shareAttachment = [repository](QWidget*, const QString& path) {
            if (!repository) return;
            // A path stored in the ledger may come from a restore or a paired
            // device: only a regular file inside the attachments folder is
            // shared, and sharing shows its folder rather than opening it.
            const std::optional<QString> canonical =
                fileInsideFolder(path, AttachmentService::attachmentsFolder(repository->documentsDir()));
            if (!canonical) return;
            // The clipboard gets the path as resolved by the check, not the text stored in the
            // ledger.
            QApplication::clipboard()->setText(*canonical);
            // absolutePath() drops the file name: for /docs/attachments/bill.pdf the folder
            // /docs/attachments is opened.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(*canonical).absolutePath()));
        };
    }
    return dependencies;
}

}  // namespace fenmor
