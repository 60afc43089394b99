#include "application_icon.h"

#include <QImage>
#include <QPixmap>

namespace fenmor::host {

QIcon applicationIcon() {
    const QImage picture(QStringLiteral(":/fenmor-host/fenmor_icon_1024.png"));
    QIcon icon;
    if (picture.isNull()) return icon;
    // Each size drawn once from the large picture: a window manager that
    // takes the icon as it is offered (X11's property holds every size)
    // then never scales a 1024-pixel image itself.
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    return icon;
}

}  // namespace fenmor::host
