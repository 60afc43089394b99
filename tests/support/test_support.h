#pragma once
// Small helpers shared by the test programs.

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/utc_time.h"

namespace fenmor::testing {

// A fresh folder removed when the test ends.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }

private:
    QTemporaryDir dir_;
};

// An instant from UTC text, for readable fixtures.
inline UtcTime utc(const char* iso) { return UtcTime::parse(QString::fromLatin1(iso)); }

// Optional references in fixtures: an id from text (none for null), and none.
inline std::optional<QString> id(const char* text) {
    if (!text) return std::nullopt;
    return QString::fromLatin1(text);
}
inline const std::optional<QString> none = std::nullopt;

// Text in and out of QString, for readable checks.
inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }
inline std::string str(const QString& text) { return text.toStdString(); }

}  // namespace fenmor::testing

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE
