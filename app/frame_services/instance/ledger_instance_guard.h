#pragma once
// One Fenmor per ledger. A start claims the ledger's guard before it opens the
// ledger: a lock file that this process holds until it ends, and a local
// server through which a later start on the same ledger asks this one to
// show its window. That later start never opens the ledger: two processes
// would each keep their own caches and running totals, and their sync hubs
// would compete for the port.
//
// The lock file is Fenmor's own, in the ledger's folder (never one of the
// ledger's files: only SQLite opens those), so every start on that ledger
// meets the same lock whatever session it comes from: ssh, su, or a launcher
// with a runtime folder of its own. The server's socket lives in the
// holder's runtime folder, as the ledger's folder may be on a file system
// without sockets, and the holder writes its path into the lock file, where
// a later start reads it. The lock is an flock, which no other descriptor
// of the file can drop, and the system lets go of it when the process ends
// in any way, so a crashed run never keeps the next one out.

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
        QString lockFile;    // names the socket of the process that holds it
        QString serverName;  // the local socket's path while this process holds the lock

        // The places of the ledger in `documentsFolder`: the lock file in
        // that folder, the socket in this session's runtime folder; the same
        // for every path that reaches that folder (a link, "..", a trailing
        // separator), also before it exists.
        static Places forLedgerIn(const QString& documentsFolder);
    };

    static constexpr const char* lockFileName = "fenmor-instance.lock";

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
    // The holder's socket as its lock file names it; empty until it does.
    QString holderServerName() const;
    void serve(QLocalSocket* socket);
    bool askHolderToShow(std::chrono::milliseconds answerLimit) const;

    Places places_;
    int lock_ = -1;  // the locked lock file's descriptor while held
    QLocalServer* server_ = nullptr;
};

}  // namespace fenmor
