/*
 * Picks the product name's language by walking the user's language tags until one names Arabic or
 * English.
 */
#include "product_names.h"

namespace fenmor::host {

namespace {

// "ar", "ar-EG", "ar_EG.UTF-8" all name Arabic; "arn" (Mapudungun) does not.
bool names(const QString& tag, QLatin1String language) {
    if (!tag.startsWith(language, Qt::CaseInsensitive)) return false;
    // The size test must come first: a bare "ar" has no character at index 2 to read.
    return tag.size() == language.size() || tag.at(language.size()) == u'-' || tag.at(language.size()) == u'_' ||
           tag.at(language.size()) == u'.';
}

}  // namespace

bool prefersArabic(const QStringList& uiLanguages) {
    for (const QString& tag : uiLanguages) {
        if (names(tag, QLatin1String("ar"))) return true;
        if (names(tag, QLatin1String("en"))) return false;
    }
    return false;
}

QString initialWindowTitle(const QStringList& uiLanguages) {
    return prefersArabic(uiLanguages) ? arabicProductName() : englishProductName();
}

}  // namespace fenmor::host
