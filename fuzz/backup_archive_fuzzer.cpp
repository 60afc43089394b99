// Backup restore from an untrusted file: FinanceRepository::importBackup
// checks the archive's directory, extracts it, checks the manifest, the
// checksums and data.json, and replaces the ledger (a temporary one, reused
// for every input) when all of that passes.
//
// An input that begins with "PK" is the archive itself. Any other input is
// an archive in parts, so that the manifest and data.json checks behind the
// checksums are reached as well:
//
//   one flag byte, then the members separated by the four bytes 00 'F' 'Z' 00:
//   manifest.json, data.json, then the attachments, named by the manifest's
//   "attachments" array in order (or "attachments/<n>.bin" past its end).
//   Flag 1: the manifest's "files" is rewritten with the members' true sizes
//   and SHA-256 (when the manifest is a JSON object). Flag 2: deflated members.

#include <QCryptographicHash>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/json.h"
#include "fuzz_support.h"
#include "repositories/finance_repository.h"

namespace {

using fenmor::Json;
namespace fuzz = fenmor::fuzz;

const QByteArray kSeparator("\0FZ\0", 4);

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

std::vector<std::pair<QString, QByteArray>> membersOf(const QByteArray& input) {
    const char flags = input.isEmpty() ? 0 : input[0];
    std::vector<QByteArray> parts;
    qsizetype from = 1;
    while (from <= input.size()) {
        const qsizetype at = input.indexOf(kSeparator, from);
        const qsizetype end = at < 0 ? input.size() : at;
        parts.push_back(input.mid(from, end - from));
        if (at < 0) {
            break;
        }
        from = at + kSeparator.size();
    }
    while (parts.size() < 2) {
        parts.emplace_back();
    }

    Json manifest = Json::parse(parts[0].constBegin(), parts[0].constEnd(), nullptr, false);
    const bool structured = manifest.is_object();
    std::vector<std::pair<QString, QByteArray>> members;
    members.emplace_back(QStringLiteral("manifest.json"), parts[0]);
    members.emplace_back(QStringLiteral("data.json"), parts[1]);
    const Json* names = structured && manifest.contains("attachments") ? &manifest["attachments"] : nullptr;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        const std::size_t n = i - 2;
        QString name = QStringLiteral("attachments/%1.bin").arg(n);
        if (names != nullptr && names->is_array() && n < names->size() && (*names)[n].is_string()) {
            name = fenmor::fromStd((*names)[n].get<std::string>());
        }
        members.emplace_back(name, parts[i]);
    }
    if ((flags & 1) != 0 && structured) {
        Json files = Json::object();
        for (std::size_t i = 1; i < members.size(); ++i) {
            files[fenmor::toStd(members[i].first)] = {{"size", members[i].second.size()},
                                                      {"sha256", sha256(members[i].second).toStdString()}};
        }
        manifest["files"] = std::move(files);
        members[0].second = QByteArray::fromStdString(manifest.dump());
    }
    return members;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initializeProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::Ledger ledger;
    static fuzz::Scratch scratch;
    const QByteArray input = fuzz::bytesOf(data, size);
    const QString path = scratch.file(QStringLiteral("backup.zip"));
    if (input.startsWith("PK")) {
        fuzz::writeFile(path, input);
    } else {
        fuzz::writeZip(path, membersOf(input), !input.isEmpty() && (input[0] & 2) != 0);
    }
    fuzz::expectHandledFailures([&] { ledger.repository().importBackup(path); });
    fuzz::checkNoTemporaryLeftovers();
    ledger.sweep();
    QFile::remove(path);
    return 0;
}
