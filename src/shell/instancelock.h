#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

// One program per data folder. The first start locks the folder (a lock left
// by a program that was killed is taken over) and listens on a local socket
// named from the folder; a later start on the same folder asks it to come to
// the front instead of opening a second window on the same files.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,    // this start holds the folder and listens
        Answered, // another program holds it and came to the front: end quietly
        Busy,     // another program holds it and did not answer in time
        Unlocked, // the lock file cannot be made (a read-only folder): runs without it
    };

    explicit InstanceLock(QString dataDirectory, QObject* parent = nullptr);
    ~InstanceLock() override;

    // waitMs: how long a later start waits for the first one's answer.
    Outcome acquire(int waitMs = 2000);
    // Takes the folder without listening and without asking its holder for
    // anything (a run with no window): First, Busy or Unlocked. A window
    // started meanwhile finds the folder busy.
    Outcome lockOnly();

    // The lock file inside the data folder.
    static QString lockFileName();
    // The local socket's name for a folder: the same for every spelling of
    // one folder, different for two folders and for two users.
    static QString serverName(const QString& dataDirectory);

signals:
    // A later start on this folder asked for the window.
    void activationRequested();

private:
    void answer();

    QString directory_;
    QLockFile lock_;
    QLocalServer server_;
};
