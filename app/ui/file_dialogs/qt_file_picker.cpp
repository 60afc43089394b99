#include "ui/file_dialogs/qt_file_picker.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QPromise>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "core/display_text.h"
#include "database/live_ledger_files.h"
#include "l10n/app_localizations.h"
#include "ui/file_dialogs/file_name_icon_provider.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_style.h"
#include "ui/kit/kit_theme.h"

namespace fenmor {

namespace {

// The dialog follows the language the root application made the default locale.
bool arabicActive() { return QLocale().language() == QLocale::Arabic; }

const AppLocalizations& textsOf(bool arabic) {
    static const AppLocalizationsEn english;
    static const AppLocalizationsAr arabicTexts;
    return arabic ? static_cast<const AppLocalizations&>(arabicTexts) : english;
}

// The shown label of a file-type list. The filters name their family in
// English (FilePicker::fileTypeFilterSpecs), which picks the catalogue's
// text; a label of no known family is shown as it is.
QString filterLabel(const QString& family, bool arabic) {
    using Text = QString (AppLocalizations::*)() const;
    static const QList<std::pair<QString, Text>> labels = {
        {QStringLiteral("All Files"), &AppLocalizations::filePickerAllFiles},
        {QStringLiteral("Videos"), &AppLocalizations::filePickerVideos},
        {QStringLiteral("Images"), &AppLocalizations::filePickerImages},
        {QStringLiteral("Audio"), &AppLocalizations::filePickerAudio},
        {QStringLiteral("Files"), &AppLocalizations::filePickerFiles},
    };
    for (const auto& [name, text] : labels) {
        if (name == family) return (textsOf(arabic).*text)();
    }
    return family;
}

// The dialog's columns in the application's own forms: the modified time as
// every other date of the app (its date style and digits), and the size as
// one left-to-right piece, so "5.47 KiB" does not turn into "KiB 5.47" in a
// right-to-left row.
class FileColumnsText final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    static constexpr int kSizeColumn = 1;
    static constexpr int kKindColumn = 2;
    static constexpr int kModifiedColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.isValid()) {
            if (index.column() == kModifiedColumn) {
                if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                    const QDateTime modified = files->lastModified(mapToSource(index));
                    if (modified.isValid()) return DisplayText::date(modified, true);
                }
            } else if (index.column() == kKindColumn) {
                // Qt has no Arabic for its own "Folder".
                if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
                    files && files->isDir(mapToSource(index))) {
                    return AppLocalizations::active().filePickerFolderKind();
                }
            } else if (index.column() == kSizeColumn) {
                const QString size = QIdentityProxyModel::data(index, role).toString();
                return size.isEmpty() ? size : DisplayText::leftToRight(size);
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// The dialog's own rules over the application's style sheet: its lists and
// side bar as the app's cards, a quiet header over the columns, rows as high
// as the app's list rows with its selection colours, and the tool buttons
// flat, without the native bevels and grid.
QString dialogStyleSheet(const QPalette& palette) {
    const ui::KitTheme& kit = ui::KitTheme::current();
    const QColor card = kit.surfaceContainerLow;
    const QColor divider = palette.color(QPalette::Midlight);
    const QColor hover = ui::detail::blend(card, kit.onSurface, 0.08);
    const QColor toolHover = ui::detail::blend(palette.color(QPalette::Window), kit.onSurface, 0.08);
    const QColor toolOn = ui::detail::blend(palette.color(QPalette::Window), kit.primary, 0.16);
    return QStringLiteral(
               "QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }\n"
               "QTreeView, QListView { background-color: %1; color: %2; border: 1px solid %3; border-radius: 14px;"
               " padding: 4px; outline: none; show-decoration-selected: 1; }\n"
               "QTreeView::item, QListView::item { min-height: 34px; border: none; padding: 0px 6px; }\n"
               "QTreeView::item:hover, QListView::item:hover { background-color: %4; color: %2; }\n"
               "QTreeView::item:selected, QListView::item:selected { background-color: %5; color: %6; }\n"
               "QTreeView::branch { background: transparent; border: none; image: none; }\n"
               "QHeaderView { background: transparent; border: none; }\n"
               "QHeaderView::section { background-color: transparent; color: %7; border: none;"
               " border-bottom: 1px solid %3; padding: 8px 8px; font-weight: 600; }\n"
               "QToolButton { background: transparent; border: none; border-radius: 12px; padding: 6px;"
               " min-width: 24px; min-height: 24px; }\n"
               "QToolButton:hover { background-color: %8; }\n"
               "QToolButton:checked, QToolButton:pressed { background-color: %9; }\n"
               "QSplitter::handle { background: transparent; width: 8px; }\n")
        .arg(css(card), css(kit.onSurface), css(divider), css(hover), css(kit.primaryContainer),
             css(kit.onPrimaryContainer), css(kit.onSurfaceVariant), css(toolHover), css(toolOn));
}

// Qt's own dialog dressed as the rest of the application. The native one of
// a desktop would take none of the app's colours, and the widget dialog is
// the one a desktop without a file-dialog service shows anyway.
void lookLikeTheApp(QFileDialog* dialog) {
    const ui::KitTheme& kit = ui::KitTheme::current();
    dialog->setProxyModel(new FileColumnsText(dialog));
    dialog->resize(std::max(dialog->width(), 860), std::max(dialog->height(), 540));

    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        details->setUniformRowHeights(true);
        details->setAlternatingRowColors(false);
        details->setRootIsDecorated(false);
        details->setFrameShape(QFrame::NoFrame);
        QHeaderView* header = details->header();
        header->setHighlightSections(false);
        header->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        header->setMinimumSectionSize(64);
        header->setStretchLastSection(false);
        // The name takes what the others leave; the size, kind and date keep
        // room for their whole text ("2026-12-16 17:10").
        if (header->count() >= 4) {
            header->setSectionResizeMode(0, QHeaderView::Stretch);
            header->resizeSection(1, 96);
            header->resizeSection(2, 140);
            header->resizeSection(3, 150);
        }
    }
    if (auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"))) list->setFrameShape(QFrame::NoFrame);
    if (auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar")))
        sidebar->setFrameShape(QFrame::NoFrame);

    // The folder tools in the kit's icons, mirrored where they point.
    const bool rightToLeft = dialog->layoutDirection() == Qt::RightToLeft;
    const std::pair<const char*, const char*> tools[] = {
        {"backButton", "arrow_back"},       {"forwardButton", "arrow_forward"},
        {"toParentButton", "arrow_upward"}, {"newFolderButton", "create_new_folder"},
        {"listModeButton", "grid_view"},    {"detailModeButton", "view_list"},
    };
    for (const auto& [name, glyph] : tools) {
        auto* tool = dialog->findChild<QToolButton*>(QString::fromLatin1(name));
        if (!tool) continue;
        const bool directional = glyph == std::string_view("arrow_back") || glyph == std::string_view("arrow_forward");
        tool->setIcon(ui::IconFont::icon(QString::fromLatin1(glyph), kit.onSurfaceVariant, directional && rightToLeft));
        tool->setIconSize(QSize(20, 20));
        tool->setAutoRaise(true);
        tool->setCursor(Qt::PointingHandCursor);
    }

    if (auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        for (QAbstractButton* button : buttons->buttons()) {
            auto* push = qobject_cast<QPushButton*>(button);
            if (!push) continue;
            push->setIcon(QIcon());
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                ui::detail::styleFilledButton(push);
            } else {
                ui::detail::styleTextButton(push);
            }
        }
    }
    // The side bar wide enough for "Computer" and a home folder's name.
    if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
        splitter && splitter->count() == 2) {
        splitter->setSizes({150, dialog->width() - 150});
    }
    // Last, so the buttons are polished with the kind they were just given.
    dialog->setStyleSheet(dialogStyleSheet(dialog->palette()));
}

// The dialog's icon provider, kept as long as the dialog: made after the
// dialog's model, it is deleted after it among the dialog's children.
class DialogIconProvider final : public QObject {
public:
    explicit DialogIconProvider(QObject* dialog) : QObject(dialog) {}
    FileNameIconProvider provider;
};

// Qt's dialog, but a save over one of the open ledger's files never asks
// whether to replace it: the save refuses that target whatever the answer
// (writeFileAtomically), so the dialog closes with it at once and the
// refusal is what the user reads, not a question about a replacement that
// will not happen.
class AppFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList files = acceptMode() == AcceptSave ? selectedFiles() : QStringList();
        if (files.isEmpty() || !LiveLedgerFiles::contains(files.first()) || testOption(DontConfirmOverwrite)) {
            QFileDialog::accept();
            return;
        }
        setOption(DontConfirmOverwrite, true);
        QFileDialog::accept();
        // Still open only when Qt kept it for another reason.
        setOption(DontConfirmOverwrite, false);
    }
};

QFileDialog* createDialog(const FileDialogRequest& request, const QString& folder) {
    const bool arabic = arabicActive();
    auto* dialog = new AppFileDialog(nullptr, QtFilePicker::dialogTitle(request.kind, arabic), folder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Before the folder is listed: the model, its completer and the side bar
    // type every file through this provider, which never opens one (the open
    // ledger's files are in the documents folder the dialogs start in).
    dialog->setIconProvider(&(new DialogIconProvider(dialog))->provider);
    dialog->setOption(QFileDialog::DontUseCustomDirectoryIcons);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    QStringList filters;
    for (const FileTypeFilter& filter : request.filters) filters.append(QtFilePicker::qtNameFilter(filter, arabic));
    dialog->setNameFilters(filters);
    return dialog;
}

template <typename T, typename Answer>
QFuture<T> showAndAnswer(QFileDialog* dialog, Answer answer) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    // Last before it shows: setting the accept mode makes new buttons.
    lookLikeTheApp(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [promise, dialog, answer](int result) {
        promise->addResult(result == QDialog::Accepted ? answer(dialog->selectedFiles()) : T());
        promise->finish();
    });
    dialog->show();
    return promise->future();
}

}  // namespace

QtFilePicker::QtFilePicker(QString startFolder)
    : startFolder_(startFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                         : std::move(startFolder)) {}

QString QtFilePicker::dialogTitle(FileDialogRequest::Kind kind, bool arabic) {
    const AppLocalizations& texts = textsOf(arabic);
    return kind == FileDialogRequest::Kind::open ? texts.filePickerOpenTitle() : texts.filePickerSaveTitle();
}

QString QtFilePicker::qtNameFilter(const FileTypeFilter& filter, bool arabic) {
    const qsizetype open = filter.name.indexOf(QStringLiteral(" ("));
    const QString label = open < 0 ? filter.name : filter.name.left(open);
    QStringList patterns = filter.pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
        if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    return filterLabel(label, arabic) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QFuture<std::optional<QStringList>> QtFilePicker::showOpenDialog(const FileDialogRequest& request) {
    QFileDialog* dialog = createDialog(request, startFolder_);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return showAndAnswer<std::optional<QStringList>>(
        dialog, [](const QStringList& files) { return std::optional<QStringList>(files); });
}

QFuture<std::optional<QString>> QtFilePicker::showSaveDialog(const FileDialogRequest& request) {
    QFileDialog* dialog = createDialog(request, startFolder_);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (request.defaultExtension) dialog->setDefaultSuffix(*request.defaultExtension);
    if (request.suggestedName) dialog->selectFile(*request.suggestedName);
    return showAndAnswer<std::optional<QString>>(dialog, [](const QStringList& files) {
        return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
    });
}

}  // namespace fenmor
