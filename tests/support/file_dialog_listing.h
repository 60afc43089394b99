#pragma once
// A file dialog of the application over a folder, shown until its model has
// read and typed every file there, as a user who opens it and waits a moment
// would see it. The file dialogs' tests and the child program that a test
// kills after such a dialog both use it.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <chrono>
#include <functional>

#include "support/event_loop.h"

namespace fenmor::testing {

// The file dialog on screen, if any.
inline QFileDialog* shownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Shows a dialog through `show` and waits until its model listed `folder`,
// then closes it; false when no dialog showed or it never listed the folder
// within `limit`. A dialog that filters its list still types every file of
// the folder, so the wait is for the whole folder's listing to reach the
// model, not for its visible rows.
inline bool listFolderInFileDialog(const std::function<void()>& show, const QString& folder,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    show();
    // Shown before the call returned; the listing reaches the model through
    // the event loop, which has not run since.
    QFileDialog* dialog = shownFileDialog();
    if (!dialog) return false;
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!model) return false;
    bool loaded = false;
    const QMetaObject::Connection heard =
        QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog, [&](const QString& path) {
            if (QDir(path).canonicalPath() == QDir(folder).canonicalPath()) loaded = true;
        });
    const bool listed = waitUntil([&] { return loaded; }, limit);
    QObject::disconnect(heard);
    dialog->reject();
    settle();
    return listed;
}

}  // namespace fenmor::testing
