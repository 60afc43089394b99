#pragma once
// Small helpers shared by the test programs.

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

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

}  // namespace fenmor::testing

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE
