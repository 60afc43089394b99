// The legacy single-file JSON backup: FinanceRepository::importJson checks
// the format, versions, tables and base64 attachments and replaces the
// ledger (a temporary one, reused for every input) when they pass. The input
// is the file.

#include <QFile>
#include <QString>
#include <cstdint>

#include "fuzz_support.h"
#include "repositories/finance_repository.h"

namespace fuzz = fenmor::fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initializeProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::Ledger ledger;
    static fuzz::Scratch scratch;
    const QString path = scratch.file(QStringLiteral("backup.json"));
    fuzz::writeFile(path, fuzz::bytesOf(data, size));
    fuzz::expectHandledFailures([&] { ledger.repository().importJson(path); });
    fuzz::checkNoTemporaryLeftovers();
    ledger.sweep();
    QFile::remove(path);
    return 0;
}
