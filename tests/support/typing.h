#pragma once
// Typing text a key at a time, as a keyboard would, also characters that
// QTest's Latin key table does not know (Arabic-Indic digits).

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace fenmor::testing {

inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

}  // namespace fenmor::testing
