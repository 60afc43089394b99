#include "ui/entries/entry_sheet.h"

#include <memory>

#include "ui/app_services.h"
#include "ui/entries/entry_sheet_widget.h"
#include "ui/entries/entry_tutorial_layer.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/providers/app_providers.h"

namespace fenmor {

// ---- opening --------------------------------------------------------------

void showEntrySheet(QWidget* context, const AppServices& services, EntryKind kind, const EntrySheetOptions& options,
                    EntrySheetResult onClosed) {
    showEntrySheet(context, services, kind, options, std::move(onClosed), {});
}

void showEntrySheet(QWidget* context, const AppServices& services, EntryKind kind, const EntrySheetOptions& options,
                    EntrySheetResult onClosed, const EntrySheetDependencies& dependencies) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host || !services.repository) {
        if (onClosed) onClosed(std::nullopt);
        return;
    }
    // The application's providers when the page lies in their scope; else
    // (a page shown on its own) providers of the sheet's own.
    AppProviders* providers = AppProviders::find(context);
    std::unique_ptr<AppProviders> own;
    if (!providers) {
        own = std::make_unique<AppProviders>(services);
        providers = own.get();
    }
    EntrySheetArguments arguments;
    arguments.kind = kind;
    arguments.entry = options.entry;
    arguments.duplicate = options.duplicate;
    arguments.initialFinancialRole = options.initialFinancialRole;
    arguments.initialOwnerId = options.initialOwnerId;
    arguments.initialWalletId = options.initialWalletId;
    arguments.initialLoanId = options.initialLoanId;
    auto* sheet =
        new EntrySheet(services, *providers, std::move(arguments), withApplicationDefaults(dependencies, services));
    if (own) own.release()->setParent(sheet);
    // In the guided tour the sheet is wrapped in the tour's field walk, which
    // closes the route without a result when it ends.
    auto tourRoute = std::make_shared<ui::Route<QString>>();
    QWidget* content = sheet;
    if (options.tutorial) content = new EntryTutorialLayer(sheet, [tourRoute] { tourRoute->dismiss(); });
    auto route = host->navigator().showSheet<QString>(
        content, {.objectName = QStringLiteral("entry-sheet-route"), .maxHeightFraction = 0.92, .maxWidth = 1000},
        [onClosed](std::optional<QString> id) {
            if (onClosed) onClosed(std::move(id));
        });
    *tourRoute = route;
    sheet->setRoute(route);
}

}  // namespace fenmor
