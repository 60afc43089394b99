/*
 * Opens a sheet with a title, a text and a close button in the overlay host found from the given
 * widget, and reports its end through the caller's callback. The title follows the entry's
 * financial role or, where that role has no label, the kind of entry.
 */
#include "ui/sheets/entry_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "ui/app_services.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/widgets/finance_labels.h"

namespace fenmor {

void showEntrySheet(QWidget* context, const AppServices& services, EntryKind kind, const EntrySheetOptions& options,
                    EntrySheetResult onClosed) {
    Q_UNUSED(services);
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) {
        // With no host there is no sheet to close, so the callback runs here, before this function
        // returns, and the caller still gets its answer.
        if (onClosed) onClosed(std::nullopt);
        return;
    }
    const AppLocalizations& texts = AppLocalizations::active();
    // An existing entry's own role wins over the initial one from the options.
    const FinancialRole role = options.entry ? options.entry->financialRole
                                             : options.initialFinancialRole.value_or(FinancialRole::standard);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("entry-sheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);
    auto* title = new QLabel(roleLabel(texts, role).value_or(entryTitle(texts, kind)), content);
    title->setObjectName(QStringLiteral("entry-sheet-title"));
    QFont font = title->font();
    font.setPixelSize(22);
    title->setFont(font);
    column->addWidget(title);
    auto* body = new QLabel(texts.placeholderEntrySheetBody(), content);
    body->setWordWrap(true);
    column->addWidget(body);
    auto* close = new QPushButton(texts.placeholderClose(), content);
    close->setObjectName(QStringLiteral("entry-sheet-close"));
    column->addWidget(close, 0, Qt::AlignRight);

    auto route = host->navigator().showSheet<QString>(content, {.objectName = QStringLiteral("entry-sheet-route")},
                                                     [onClosed](std::optional<QString> id) {
                                                         if (onClosed) onClosed(std::move(id));
                                                     });
    // Dismissing passes no id, so the button reports no saved entry. With `content` as the
    // context, the connection ends when the sheet's content is destroyed.
    QObject::connect(close, &QPushButton::clicked, content, [route] { route.dismiss(); });
}

}  // namespace fenmor
