#include "frame_services/instance/ledger_instance_guard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fenmor {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown");
// Longer than either line: whoever sends more is no Fenmor.
constexpr qint64 kLineLimit = 64;
// Between two tries to reach a holder that has its lock and is not yet listening.
constexpr qint64 kConnectRetryMs = 50;
// Longer than any socket path (the system's own limit is 108 bytes).
constexpr qint64 kNameLimit = 4096;

// The folder as the file system names it: links resolved, also for the part
// of the path that does not exist yet (a first start, a link pointing nowhere).
QString canonicalFolder(const QString& folder) {
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    QString existing = absolute;
    QStringList missing;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            missing.prepend(canonical);
            return QDir::cleanPath(missing.join(QLatin1Char('/')));
        }
        const QFileInfo info(existing);
        if (info.path() == existing) return absolute;
        missing.prepend(info.fileName());
        existing = info.path();
    }
}

// The user's own runtime folder (owner-only); the temporary folder when the
// session has none.
QString runtimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) folder = QDir::tempPath();
    return folder;
}

int remainingMs(const QDeadlineTimer& deadline) { return int(std::clamp<qint64>(deadline.remainingTime(), 1, 60000)); }

}  // namespace

LedgerInstanceGuard::Places LedgerInstanceGuard::Places::forLedgerIn(const QString& documentsFolder) {
    const QString ledgerFolder = canonicalFolder(documentsFolder);
    const QByteArray digest = QCryptographicHash::hash(ledgerFolder.toUtf8(), QCryptographicHash::Sha256);
    // Per user as well: the temporary folder is shared when there is no runtime folder.
    const QString socket =
        QStringLiteral("fenmor-%1-%2.socket").arg(::getuid()).arg(QString::fromLatin1(digest.left(8).toHex()));
    return {QDir(ledgerFolder).filePath(QString::fromLatin1(lockFileName)), QDir(runtimeFolder()).filePath(socket)};
}

LedgerInstanceGuard::LedgerInstanceGuard(Places places, QObject* parent)
    : QObject(parent), places_(std::move(places)) {}

LedgerInstanceGuard::~LedgerInstanceGuard() {
    // The server goes before the lock: a start that takes the lock next finds
    // no one answering in this process's name. The lock file itself stays, so
    // that two starts never lock two different files of the same name.
    if (server_) server_->close();
    if (lock_ >= 0) {
        // Names no socket any more; still ours to write while we hold the lock.
        [[maybe_unused]] const int emptied = ::ftruncate(lock_, 0);
        ::close(lock_);
    }
}

LedgerInstanceGuard::Claim LedgerInstanceGuard::claim(std::chrono::milliseconds answerLimit) {
    if (lock_ >= 0) return Claim::held;
    const QByteArray path = QFile::encodeName(places_.lockFile);
    const int lock = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return Claim::unguarded;
    int taken = -1;
    do {
        taken = ::flock(lock, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken == 0) {
        lock_ = lock;
        listen();
        return Claim::held;
    }
    const int error = errno;
    ::close(lock);
    if (error != EWOULDBLOCK) return Claim::unguarded;
    return askHolderToShow(answerLimit) ? Claim::shownElsewhere : Claim::openElsewhere;
}

void LedgerInstanceGuard::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // What is there was left by a holder that ended: this process holds the lock now.
    [[maybe_unused]] const int emptied = ::ftruncate(lock_, 0);
    QLocalServer::removeServer(places_.serverName);
    // Should it fail, a later start hears no answer and says that Fenmor is open.
    if (!server_->listen(places_.serverName)) return;
    // Named only once it listens, so that a later start that reads the name
    // finds someone answering; a name cut short has no line end and is not read.
    const QByteArray name = QFile::encodeName(places_.serverName) + '\n';
    [[maybe_unused]] const ssize_t written = ::pwrite(lock_, name.constData(), size_t(name.size()), 0);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
            serve(socket);
        }
    });
}

void LedgerInstanceGuard::serve(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLineLimit) socket->abort();
        return;
    }
    if (socket->readLine(kLineLimit) != kShowRequest) {
        socket->abort();
        return;
    }
    const QPointer<QLocalSocket> asking(socket);
    emit showRequested();
    if (!asking) return;
    asking->write(kShownAnswer + '\n');
    asking->disconnectFromServer();
}

QString LedgerInstanceGuard::holderServerName() const {
    QFile lock(places_.lockFile);
    if (!lock.open(QIODevice::ReadOnly)) return {};
    // Whole once its line ends: the holder may be writing it.
    const QByteArray line = lock.readLine(kNameLimit);
    if (!line.endsWith('\n')) return {};
    return QFile::decodeName(line.chopped(1));
}

bool LedgerInstanceGuard::askHolderToShow(std::chrono::milliseconds answerLimit) const {
    const QDeadlineTimer deadline(answerLimit);
    QLocalSocket socket;
    // The holder may have its lock and not be listening yet, or not have
    // written its socket's name.
    for (;;) {
        const QString serverName = holderServerName();
        if (!serverName.isEmpty()) {
            socket.connectToServer(serverName);
            if (socket.waitForConnected(remainingMs(deadline))) break;
        }
        socket.abort();
        if (deadline.hasExpired()) return false;
        QThread::msleep(std::min<qint64>(kConnectRetryMs, deadline.remainingTime()));
        if (deadline.hasExpired()) return false;
    }
    socket.write(kShowRequest);
    socket.flush();
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.bytesAvailable() > kLineLimit) return false;
        if (!socket.waitForReadyRead(remainingMs(deadline))) return false;
    }
    return socket.readLine(kLineLimit).trimmed() == kShownAnswer;
}

}  // namespace fenmor
