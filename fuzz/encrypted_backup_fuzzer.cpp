// Opening an encrypted backup: FinanceRepository::importBackup of a
// ".fenmor.enc" file checks its length and header, derives the key and
// decrypts into its temporary folder, which must be gone afterwards whatever
// the file held. The input is the encrypted file.
//
// The key derivation (210,000 PBKDF2 rounds) takes a good part of a second
// under the sanitizers, so every input is first opened with a password one
// character too short, which runs the length and header checks and stops
// just before the derivation; only about one input in eight (by a hash of
// its bytes, fuzz::fullOpen) is then opened with the password the seed files
// were sealed with.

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
    const QString path = scratch.file(QStringLiteral("backup.fenmor.enc"));
    fuzz::writeFile(path, fuzz::bytesOf(data, size));
    fuzz::expectHandledFailures([&] { ledger.repository().importBackup(path, QStringLiteral("7 chars")); });
    fuzz::checkNoTemporaryLeftovers();
    if (fuzz::fullOpen(fuzz::bytesOf(data, size))) {
        fuzz::expectHandledFailures([&] { ledger.repository().importBackup(path, QStringLiteral("fuzz password")); });
        fuzz::checkNoTemporaryLeftovers();
        ledger.sweep();
    }
    QFile::remove(path);
    return 0;
}
