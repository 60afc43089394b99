#pragma once
// A file's size as a reader takes it in: bytes below a kilobyte, kilobytes
// with one decimal below a megabyte, megabytes with one decimal from there
// ("700 B", "2.9 KB", "1.5 MB"), in the digits of the settings and with the
// unit in the language given. Kilo- and megabytes are of 1024, as the
// desktop's file managers count them.

#include <QString>
#include <QtGlobal>

#include "l10n/app_localizations.h"

namespace fenmor {

QString fileSizeText(const AppLocalizations& texts, qint64 bytes);

}  // namespace fenmor
