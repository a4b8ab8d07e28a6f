/*
 * Keeps one program per data folder, using a QLockFile inside the folder and a local socket server
 * named from the folder. acquire() tries the lock first. The winner clears any leftover socket and
 * listens. A loser connects to that socket, sends a one-line request and waits for the one-line
 * reply, all within a single deadline. lockOnly() takes the lock without the socket, and answer()
 * serves requests on the listening side.
 */
#include "shell/instancelock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Both sides compare whole lines, newline included, so the texts must match exactly.
const QByteArray Request("raise\n");
const QByteArray Reply("ok\n");

} // namespace

InstanceLock::InstanceLock(QString dataDirectory, QObject* parent)
    : QObject(parent), directory_(std::move(dataDirectory)),
      lock_(QDir(directory_).filePath(lockFileName())) {
    // Only a lock whose program has gone is stale, however old it is: a
    // program left running for weeks still holds its folder.
    lock_.setStaleLockTime(0);
    // Limits connections to the user running this program.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceLock::answer);
}

InstanceLock::~InstanceLock() {
    server_.close();
}

QString InstanceLock::lockFileName() {
    return QStringLiteral("quorvane.lock");
}

QString InstanceLock::serverName(const QString& dataDirectory) {
    // canonicalFilePath resolves links but is empty for a missing path, which then falls back to
    // the cleaned absolute path.
    QString canonical = QFileInfo(dataDirectory).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QDir(dataDirectory).absolutePath());
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
#ifdef _WIN32
    // Pipe names are seen by every user of the machine: the user's name keeps them apart.
    const QString user = qEnvironmentVariable("USERNAME");
#else
    const QString user = QString::number(::getuid());
#endif
    // Only the first 24 hex digits of the hash are kept, e.g. "quorvane-1000-" followed by them
    // for uid 1000.
    return QStringLiteral("quorvane-%1-%2").arg(user, QString::fromLatin1(hash.left(24)));
}

InstanceLock::Outcome InstanceLock::acquire(int waitMs) {
    // Checked before locking, so only a lock file this call creates is narrowed to 0600; an
    // existing one keeps its mode.
    const bool existed = QFileInfo::exists(lock_.fileName());
    if (lock_.tryLock(0)) {
        if (!existed)
            QFile::setPermissions(lock_.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString name = serverName(directory_);
        // A socket left by a killed program would stop listen().
        QLocalServer::removeServer(name);
        server_.listen(name);
        return Outcome::First;
    }
    // Any error other than another holder means the folder cannot be locked at all.
    if (lock_.error() != QLockFile::LockFailedError)
        return Outcome::Unlocked;

    // One deadline covers connecting, writing and reading, so the whole exchange takes at most
    // about waitMs, not waitMs per step.
    QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    socket.connectToServer(serverName(directory_));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return Outcome::Busy;
    socket.write(Request);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return Outcome::Busy;
    QByteArray got;
    // Reads until a newline arrives or the deadline passes; anything but exactly "ok\n", including
    // extra bytes or a closed socket, counts as Busy.
    while (!got.contains('\n') && socket.waitForReadyRead(int(deadline.remainingTime())))
        got += socket.readAll();
    return got == Reply ? Outcome::Answered : Outcome::Busy;
}

InstanceLock::Outcome InstanceLock::lockOnly() {
    const bool existed = QFileInfo::exists(lock_.fileName());
    if (lock_.tryLock(0)) {
        if (!existed)
            QFile::setPermissions(lock_.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return Outcome::First;
    }
    return lock_.error() == QLockFile::LockFailedError ? Outcome::Busy : Outcome::Unlocked;
}

void InstanceLock::answer() {
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // Each socket deletes itself once either side disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Waits for a whole line; partial data stays buffered until the next readyRead.
            if (!socket->canReadLine())
                return;
            // Only a capped length is read; a longer or different line gets no reply, and the
            // connection is closed either way.
            if (socket->readLine(64) == Request) {
                emit activationRequested();
                socket->write(Reply);
            }
            socket->disconnectFromServer();
        });
    }
}
