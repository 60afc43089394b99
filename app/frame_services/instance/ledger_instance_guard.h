#pragma once
// One Fenmor per ledger. A start claims the ledger's guard before it opens the
// ledger: a lock file that this process holds until it ends, and beside it a
// local server through which a later start on the same ledger asks this one
// to show its window. That later start never opens the ledger: two processes
// would each keep their own caches and running totals, and their sync hubs
// would compete for the port.
//
// Both live in the user's runtime folder and are named after the ledger's
// folder, never beside the ledger: only SQLite opens the ledger's own files.
// The system lets go of the lock when the process ends in any way, so a
// crashed run never keeps the next one out.

#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace fenmor {

class LedgerInstanceGuard : public QObject {
    Q_OBJECT
public:
    // Where the guard of one ledger lives.
    struct Places {
        QString lockFile;
        QString serverName;  // the local socket's path

        // The places of the ledger in `documentsFolder`, in the user's
        // runtime folder; the same for every path that reaches that folder
        // (a link, "..", a trailing separator), also before it exists.
        static Places forLedgerIn(const QString& documentsFolder);
    };

    enum class Claim {
        held,            // this process has the ledger; later starts ask it to show its window
        shownElsewhere,  // another Fenmor has the ledger and has shown its window
        openElsewhere,   // another Fenmor has the ledger and did not answer in time
        unguarded,       // no lock file could be made: the start goes on without a guard
    };

    // How long a later start waits for the running one to answer.
    static constexpr std::chrono::milliseconds kAnswerLimit{5000};

    explicit LedgerInstanceGuard(Places places, QObject* parent = nullptr);
    ~LedgerInstanceGuard() override;

    // Takes the ledger's lock or, when another process holds it, asks that
    // one to show its window and waits at most `answerLimit` for its answer.
    // Call once, before the ledger opens.
    Claim claim(std::chrono::milliseconds answerLimit = kAnswerLimit);

    // Whether this process holds the lock: no other Fenmor has the ledger.
    bool holds() const { return lock_ >= 0; }
    const Places& places() const { return places_; }

signals:
    // A later start on the same ledger asked to see this one's window.
    void showRequested();

private:
    void listen();
    void serve(QLocalSocket* socket);
    bool askHolderToShow(std::chrono::milliseconds answerLimit) const;

    Places places_;
    int lock_ = -1;  // the locked lock file's descriptor while held
    QLocalServer* server_ = nullptr;
};

}  // namespace fenmor
