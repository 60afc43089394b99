#pragma once
// What the fuzz targets share: a Qt application, a temporary ledger that a
// target reuses for every input, and the rule that only the system's own
// failures may come out of a call.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/clock.h"

namespace fenmor {
class FinanceRepository;
}

namespace fenmor::fuzz {

// Creates the process's QCoreApplication (once), fixes the time zone to one
// with daylight saving (so local-time work meets gaps and overlaps) and points
// the system's temporary folder (TMPDIR) at a new folder of this process, so
// that the product's own temporary folders land there and can be counted.
void initializeProcess(int* argc, char*** argv);

// Fails the run when a "fenmor-export-" or "fenmor-restore-" folder is left
// in the temporary folder: every operation removes its own, whatever happened.
void checkNoTemporaryLeftovers();

QByteArray bytesOf(const std::uint8_t* data, std::size_t size);
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Whether the encrypted_backup target opens this input with the real
// password: true for about one input in eight, by an FNV-1a hash of all its
// bytes, so that a mutation of any byte may change the choice.
bool fullOpen(const QByteArray& input);

// The peer secret and the request context the sealed_message target opens
// under, and make_seed_corpus seals its seeds with.
QByteArray sealedMessageKey();
QString sealedMessageContext();

// A ZIP of these (name, bytes) members in order, written with libzip; members
// libzip refuses (a name it cannot take, a name seen before) are left out.
void writeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& members, bool deflate);

// Runs `call`. The failures the system reports to its callers (its own error
// kinds, file-system errors and SQLite's errors) are the expected outcome
// of bad input and are swallowed; anything else is left to escape, which
// libFuzzer reports as a crash.
void expectHandledFailures(const std::function<void()>& call);

// A folder in the system's temporary folder, removed with its contents when
// the process ends; every file a target writes goes below it.
class Scratch {
public:
    Scratch();
    QString path() const { return folder_.path(); }
    QString file(const QString& name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
};

// A ledger in its own documents folder below a Scratch: the restore and
// import targets replace it with every input that passes their checks.
class Ledger {
public:
    Ledger();
    ~Ledger();
    FinanceRepository& repository() { return *repository_; }
    QString documents() const;
    // Removes what restores and imports leave beside the ledger (recovery
    // points, restored attachments), so that a long run keeps its disk use flat.
    void sweep();

private:
    Scratch scratch_;
    FixedClock clock_;
    std::unique_ptr<FinanceRepository> repository_;
};

}  // namespace fenmor::fuzz
