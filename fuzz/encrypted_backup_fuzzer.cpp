// Opening an encrypted backup: FinanceRepository::importBackup of a
// ".fenmor.enc" file with its password checks the length and the header,
// derives the key and decrypts into its temporary folder, which must be gone
// afterwards whatever the file held. The input is the encrypted file; the
// password is the one the seed files were sealed with. (The key derivation
// runs for every input that passes the header checks, so this target runs
// far fewer inputs per second than the others.)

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
    fuzz::expectHandledFailures([&] { ledger.repository().importBackup(path, QStringLiteral("fuzz password")); });
    fuzz::checkNoTemporaryLeftovers();
    ledger.sweep();
    QFile::remove(path);
    return 0;
}
