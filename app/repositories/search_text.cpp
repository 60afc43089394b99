/*
 * Finds text either by running a caller's LIKE statement and collecting the ids, or by a byte-wise
 * substring test that SQL calls as fenmor_contains. The function must be added to a connection
 * before a statement there can use it. The test folds only the stored text, so the needle has to
 * go through foldedNeedle first, and containsMatchesLike tells beforehand whether the test may
 * replace LIKE.
 */
#include "repositories/search_text.h"

#include <sqlite3.h>

#include <cstring>

#include "core/errors.h"
#include "database/app_database.h"
#include "database/sql.h"

namespace fenmor::search_text {
namespace {

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool holds(const unsigned char* text, int length, const unsigned char* needle, int needleLength) {
    // An empty needle is found in every text, and needle[0] is not read for it.
    if (needleLength == 0) return true;
    const unsigned char first = needle[0];
    // With the text "Cafe" and the needle "fe", i goes no further than 2, which is where the match
    // is.
    for (int i = 0; i + needleLength <= length; ++i) {
        if (fold(text[i]) != first) continue;
        int j = 1;
        while (j < needleLength && fold(text[i + j]) == needle[j]) ++j;
        if (j == needleLength) return true;
    }
    return false;
}

void contains(sqlite3_context* context, int count, sqlite3_value** values) {
    static const bool blobsNeverMatch = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
    const unsigned char* needle = sqlite3_value_text(values[0]);
    if (needle == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const int needleLength = sqlite3_value_bytes(values[0]);
    bool sawNull = false;
    for (int i = 1; i < count; ++i) {
        // The type is read before sqlite3_value_text, which may convert the value.
        const int type = sqlite3_value_type(values[i]);
        if (type == SQLITE_NULL) {
            sawNull = true;
            continue;
        }
        if (type == SQLITE_BLOB && blobsNeverMatch) continue;
        const unsigned char* text = sqlite3_value_text(values[i]);
        if (text == nullptr) {
            sqlite3_result_error_nomem(context);
            return;
        }
        // LIKE reads a text only up to its first NUL.
        int length = sqlite3_value_bytes(values[i]);
        if (const void* end = std::memchr(text, 0, static_cast<std::size_t>(length))) {
            length = static_cast<int>(static_cast<const unsigned char*>(end) - text);
        }
        if (holds(text, length, needle, needleLength)) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    // A NULL among the texts matters only without a match: "x" against "abc" and NULL gives NULL,
    // as an OR of LIKEs would.
    if (sawNull) {
        sqlite3_result_null(context);
    } else {
        sqlite3_result_int(context, 0);
    }
}

}  // namespace

std::optional<Ids> matchingIds(sql::Connection database, const char* statement, const QString& pattern) {
    SQLite::Statement rows = sql::query(database, statement, pattern);
    Ids ids;
    while (rows.executeStep()) {
        const SQLite::Column id = rows.getColumn(0);
        switch (id.getType()) {
            case SQLITE_NULL: break;
            case SQLITE_INTEGER: ids.emplace_back(static_cast<qint64>(id.getInt64())); break;
            case SQLITE_TEXT: ids.emplace_back(QString::fromUtf8(id.getText(), id.getBytes())); break;
            // One real or blob id discards the ids gathered so far; an empty list, by contrast, is
            // still an answer.
            default: return std::nullopt;
        }
    }
    return ids;
}

void addContainsFunction(sqlite3* connection) {
    const int rc = sqlite3_create_function_v2(connection, "fenmor_contains", -1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &contains,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw StateError(QStringLiteral("Search function unavailable: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
}

bool containsMatchesLike(sqlite3* connection, const QString& search) {
    for (const QChar c : search) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c.unicode() == 0 || c.unicode() == 0xFFFD) {
            return false;
        }
    }
    // The two added bytes are the "%" at each end: "café" is 5 bytes in UTF-8, so its pattern is
    // 7.
    const qsizetype patternBytes = search.toUtf8().size() + 2;
    return patternBytes <= sqlite3_limit(connection, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
}

QString foldedNeedle(const QString& search) {
    QString folded = search;
    for (QChar& c : folded) {
        // QString::toLower would also turn "É" into "é", and the needle would then miss a stored
        // "É", which fold leaves alone.
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    }
    return folded;
}

}  // namespace fenmor::search_text
