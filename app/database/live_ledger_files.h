#pragma once
// The files of the ledgers this process has open, so that nothing but SQLite
// ever opens them. SQLite keeps its locks on them as POSIX advisory locks,
// and closing any descriptor of one of these files anywhere in the process
// drops every lock the process holds on it: another program's read would then
// checkpoint the ledger and delete its write-ahead log while this process
// still writes into it. A file the user picks (an attachment, a backup to
// restore) or names as a save target is checked here before it is opened.

#include <QString>

namespace fenmor {

class LiveLedgerFiles {
public:
    LiveLedgerFiles() = delete;

    // Keeps the ledger at `ledgerPath` listed while it lives; an
    // AppDatabase holds one for each of its connections.
    class Listing {
    public:
        explicit Listing(QString ledgerPath);
        ~Listing();
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;

    private:
        QString path_;
    };

    // Whether `path` is one of the files of a ledger open in this process:
    // the ledger itself or its "-wal", "-shm" or "-journal", whether it exists
    // yet or not, after resolving links and "." or ".." segments, and also the
    // same file under another name (a hard link). Only looks at names and file
    // status; opens nothing. Safe on any thread.
    static bool contains(const QString& path);
};

}  // namespace fenmor
