#pragma once
// A widget's own style sheet, set only when it differs from the one it has:
// Qt polishes the widget and everything inside it again on every call, even
// with the text it already has, and views that render often (the entry
// sheet's tiles) paid that for each render.

#include <QString>
#include <QWidget>

namespace fenmor::ui {

inline void restyle(QWidget* widget, const QString& styleSheet) {
    if (widget->styleSheet() != styleSheet) widget->setStyleSheet(styleSheet);
}

}  // namespace fenmor::ui
