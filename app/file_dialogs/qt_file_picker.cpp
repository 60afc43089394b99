/*
 * Shows non-modal Qt file dialogs and answers through futures, so callers are not blocked while
 * the user chooses. Each request becomes a dialog with title and filters in the default locale's
 * language, gets its accept and file modes, and then goes to a shared helper that shows it and
 * completes the future when it finishes. A cancelled dialog yields an empty optional rather than
 * an error.
 */
#include "file_dialogs/qt_file_picker.h"

#include <QFileDialog>
#include <QLocale>
#include <QPromise>
#include <QStandardPaths>
#include <memory>

#include "l10n/app_localizations.h"

namespace fenmor {

namespace {

// The dialog follows the language the root application made the default locale.
bool arabicActive() { return QLocale().language() == QLocale::Arabic; }

// Labels of the file-type lists, English and Arabic side by side.
QString filterLabel(const QString& english, bool arabic) {
    if (!arabic) return english;
    static const QList<std::pair<QString, QString>> labels = {
        {QStringLiteral("All Files"), QStringLiteral("كل الملفات")},
        {QStringLiteral("Videos"), QStringLiteral("مقاطع الفيديو")},
        {QStringLiteral("Images"), QStringLiteral("الصور")},
        {QStringLiteral("Audio"), QStringLiteral("الملفات الصوتية")},
        {QStringLiteral("Files"), QStringLiteral("الملفات")},
    };
    for (const auto& [en, ar] : labels) {
        if (en == english) return ar;
    }
    // A label missing from the table stays in English even in an Arabic dialog.
    return english;
}

QFileDialog* createDialog(const FileDialogRequest& request, const QString& folder) {
    const bool arabic = arabicActive();
    auto* dialog = new QFileDialog(nullptr, QtFilePicker::dialogTitle(request.kind, arabic), folder);
    // With no parent to own it, the dialog frees itself on closing; the deletion is deferred to
    // the event loop, so the finished handler can still read its selection.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    QStringList filters;
    for (const FileTypeFilter& filter : request.filters) filters.append(QtFilePicker::qtNameFilter(filter, arabic));
    dialog->setNameFilters(filters);
    return dialog;
}

template <typename T, typename Answer>
QFuture<T> showAndAnswer(QFileDialog* dialog, Answer answer) {
    // QPromise cannot be copied, so the handler shares it and keeps it alive after this function
    // returns. Should the dialog be destroyed unfinished, the promise goes with it and the future
    // ends cancelled.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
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
    static const AppLocalizationsEn english;
    static const AppLocalizationsAr arabicTexts;
    // The cast gives both branches of the conditional one common type.
    const AppLocalizations& texts = arabic ? static_cast<const AppLocalizations&>(arabicTexts) : english;
    return kind == FileDialogRequest::Kind::open ? texts.filePickerOpenTitle() : texts.filePickerSaveTitle();
}

// For example, "Images (*.png;*.jpg)" with pattern "*.png;*.jpg" is cut at index 6 and becomes
// "Images (*.png *.jpg)", since Qt separates patterns by spaces.
QString QtFilePicker::qtNameFilter(const FileTypeFilter& filter, bool arabic) {
    const qsizetype open = filter.name.indexOf(QStringLiteral(" ("));
    const QString label = open < 0 ? filter.name : filter.name.left(open);
    QStringList patterns = filter.pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
        // Taken literally, `*.*` requires a dot and would hide names without an extension.
        if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    return filterLabel(label, arabic) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QFuture<std::optional<QStringList>> QtFilePicker::showOpenDialog(const FileDialogRequest& request) {
    QFileDialog* dialog = createDialog(request, startFolder_);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // This mode selects a single existing file, though the answer is a list.
    dialog->setFileMode(QFileDialog::ExistingFile);
    return showAndAnswer<std::optional<QStringList>>(
        dialog, [](const QStringList& files) { return std::optional<QStringList>(files); });
}

QFuture<std::optional<QString>> QtFilePicker::showSaveDialog(const FileDialogRequest& request) {
    QFileDialog* dialog = createDialog(request, startFolder_);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Qt's option is the negative one, hence the inversion.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (request.defaultExtension) dialog->setDefaultSuffix(*request.defaultExtension);
    if (request.suggestedName) dialog->selectFile(*request.suggestedName);
    // An accepted dialog with no selection answers like a cancelled one.
    return showAndAnswer<std::optional<QString>>(dialog, [](const QStringList& files) {
        return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
    });
}

}  // namespace fenmor
