#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "services/backup_jobs.h"

namespace fenmor {
namespace {

using backup::Row;

// The rows of the wallets table as a list of (key, value) pairs.
using Rows = std::vector<std::vector<std::pair<std::string, Json>>>;

struct Collected : backup::RowSink {
    Rows rows;
    void tableBegins(int) override {}
    void tableEnds(int) override {}
    void row(int table, Row& row) override {
        if (table != 0) return;
        std::vector<std::pair<std::string, Json>> members;
        for (const backup::RowMember& member : row) members.emplace_back(member.key, member.value);
        rows.push_back(std::move(members));
    }
};

// What data.json's reader must make of `text`: nlohmann's own parse of it,
// the wallets' rows with every array or object member as an empty array.
std::optional<Rows> expectedRows(const std::string& text) {
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    Rows rows;
    if (!parsed.is_object() || !parsed.contains("wallets") || !parsed["wallets"].is_array()) return rows;
    for (const Json& object : parsed["wallets"]) {
        // A table with an element that is no object is refused; the rows before it came.
        if (!object.is_object()) break;
        std::vector<std::pair<std::string, Json>> members;
        for (auto member = object.begin(); member != object.end(); ++member) {
            const bool nested = member.value().is_array() || member.value().is_object();
            members.emplace_back(member.key(), nested ? Json::array() : member.value());
        }
        rows.push_back(std::move(members));
    }
    return rows;
}

// Same keys, same values of the same JSON types (1 and 1.0 differ, as do
// signed and unsigned integers).
bool sameRows(const Rows& a, const Rows& b) {
    if (a.size() != b.size()) return false;
    for (size_t row = 0; row < a.size(); ++row) {
        if (a[row].size() != b[row].size()) return false;
        for (size_t member = 0; member < a[row].size(); ++member) {
            const auto& [keyA, valueA] = a[row][member];
            const auto& [keyB, valueB] = b[row][member];
            if (keyA != keyB || valueA.type() != valueB.type() || valueA != valueB) return false;
        }
    }
    return true;
}

class DataJsonReaderTest : public ::testing::Test {
protected:
    // The reader's rows of `text`, or the message it failed with.
    std::variant<Rows, std::string> read(const std::string& text) {
        const QString path = folder_.filePath(QStringLiteral("data.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        Collected sink;
        try {
            backup::readDataJson(path, sink, BackupService::dataValueLimit);
        } catch (const FormatError& error) {
            return std::string(error.what());
        }
        return sink.rows;
    }

    // Checks the reader against nlohmann's parse of the same text.
    void expectAsNlohmann(const std::string& text) {
        const std::optional<Rows> expected = expectedRows(text);
        const std::variant<Rows, std::string> actual = read(text);
        if (!expected) {
            ASSERT_TRUE(std::holds_alternative<std::string>(actual)) << "accepted";
            EXPECT_EQ(std::get<std::string>(actual), "FormatException: Invalid financial data");
            return;
        }
        ASSERT_TRUE(std::holds_alternative<Rows>(actual)) << "refused: " << std::get<std::string>(actual);
        EXPECT_TRUE(sameRows(std::get<Rows>(actual), *expected));
    }

    QTemporaryDir folder_;
};

// The reader of data.json is ours, for speed; what it accepts and what it
// makes of it must be what the JSON library makes of the same text.
TEST_F(DataJsonReaderTest, ReadsAndRefusesWhatTheJsonLibraryDoes) {
    const auto row = [](const std::string& member) { return "{\"wallets\":[{\"id\":\"w\"," + member + "}]}"; };
    const std::vector<std::string> texts = {
        // Strings and their escapes.
        row("\"v\":\"plain text\""),
        row("\"v\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\""),
        row("\"v\":\"\\u00e9\\u00E9\\u20ac\\ud83d\\ude00\\u0000\""),
        row("\"v\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf \x7f\""),
        row("\"v\":\"\\x\""),
        row("\"v\":\"\\u12\""),
        row("\"v\":\"\\u12g4\""),
        row("\"v\":\"\\ud800\""),
        row("\"v\":\"\\ud800\\u0041\""),
        row("\"v\":\"\\ud800x\""),
        row("\"v\":\"\\udc00\""),
        row("\"v\":\"tab\there\""),
        row("\"v\":\"line\nbreak\""),
        row("\"v\":\"\xc0\xaf\""),          // overlong
        row("\"v\":\"\xc2\""),              // cut short
        row("\"v\":\"\xe0\x80\x80\""),      // overlong
        row("\"v\":\"\xed\xa0\x80\""),      // a surrogate
        row("\"v\":\"\xf4\x90\x80\x80\""),  // past U+10FFFF
        row("\"v\":\"\xf5\x80\x80\x80\""),
        row("\"v\":\"\x80\""),
        row("\"v\":\"\xff\""),
        row("\"v\":\"unterminated"),
        // Numbers.
        row("\"v\":0,\"w\":-0,\"x\":7,\"y\":-7"),
        row("\"v\":1.5,\"w\":-0.0,\"x\":1e3,\"y\":1E+3,\"z\":-2.5e-3"),
        row("\"v\":18446744073709551615"),
        row("\"v\":18446744073709551616"),
        row("\"v\":-9223372036854775808"),
        row("\"v\":-9223372036854775809"),
        row("\"v\":123456789012345678901234567890"),
        row("\"v\":1e400"),
        row("\"v\":-1e400"),
        row("\"v\":1e-400"),
        row("\"v\":01"),
        row("\"v\":1."),
        row("\"v\":.5"),
        row("\"v\":-"),
        row("\"v\":-a"),
        row("\"v\":+1"),
        row("\"v\":1e"),
        row("\"v\":1e+"),
        row("\"v\":0x10"),
        row("\"v\":Infinity"),
        row("\"v\":NaN"),
        // Literals.
        row("\"v\":true,\"w\":false,\"x\":null"),
        row("\"v\":tru"),
        row("\"v\":nul"),
        row("\"v\":True"),
        row("\"v\":nulll"),
        // Structure.
        row("\"v\":[1,{\"a\":[]}],\"w\":{}"),
        row("\"v\":[1,]"),
        row("\"v\":1,"),
        row("\"v\" 1"),
        row("\"v\":1 \"w\":2"),
        row("v:1"),
        row("\"id\":\"second\""),
        " \t\r\n{ \"wallets\" : [ { \"id\" : \"w\" } , { } ] } \n",
        "\xef\xbb\xbf{\"wallets\":[{\"id\":\"w\"}]}",
        "\xef\xbb{\"wallets\":[]}",
        "{\"wallets\":[{\"id\":\"w\"}]} x",
        "{\"wallets\":[]}{}",
        "{\"wallets\":[]}]",
        "{\"wallets\":[{\"id\":\"w\"}]",
        "{\"wallets\":[{\"id\":\"w\"}}",
        "{\"wallets\":[]} /* note */",
        "{\"wallets\":[\"text\",{\"id\":\"w\"}]}",
        "{\"wallets\":[[],{\"id\":\"w\"}]}",
        "{\"other\":{\"wallets\":[{\"id\":\"x\"}]},\"wallets\":[{\"id\":\"w\"}]}",
        "[{\"wallets\":[]}]",
        "\"text\"",
        "",
        "   ",
        std::string("{\"wallets\":[{\"id\":\"w\0\"}]}", 22),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        expectAsNlohmann(text);
    }
}

// The file is read a mebibyte at a time: escapes, multi-byte characters,
// numbers and literals cut by the end of a piece read as a whole.
TEST_F(DataJsonReaderTest, ValuesAcrossTheEdgeOfAReadReadWhole) {
    // The edge of the first piece falls `shift` bytes into the tail: inside
    // \u00e9 (0 to 5), é (6, 7), 😀 (8 to 11), the surrogate pair (12 to 23),
    // \n (24, 25), -12.5e2 (32 to 38), true (44 to 47), null (53 to 56).
    const std::string tail =
        "\\u00e9\xc3\xa9\xf0\x9f\x98\x80\\ud83d\\ude00\\n\",\"n\":-12.5e2,\"t\":true,\"u\":null}]}";
    for (const size_t shift : {0, 1, 3, 5, 7, 9, 11, 13, 17, 19, 25, 33, 35, 37, 45, 54}) {
        SCOPED_TRACE(shift);
        std::string text = "{\"wallets\":[{\"id\":\"";
        text.append((1u << 20) - text.size() - shift, 'a');
        text += tail;
        expectAsNlohmann(text);
    }
}

}  // namespace
}  // namespace fenmor
