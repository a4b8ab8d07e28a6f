#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C) into a Qt signal
// on the thread that made the object, so that the program can end through
// its normal close path instead of being cut off. The handler only writes
// the signal's number into a pipe; the rest happens in the event loop. Once
// one has arrived the default actions are back, so a second signal ends a
// program that hangs on its way out. One object at a time.
//
// On Windows the same comes from the console (Ctrl+C, Ctrl+Break: SIGINT;
// closing it, logging off, shutting down: SIGTERM) and from the end of the
// session (QGuiApplication::commitDataRequest: SIGTERM).
class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

    // Starts handing arrived signals on. Signals from before wait until then,
    // so that nothing is lost while the window is still being built.
    void listen();

#ifdef _WIN32
    static const int Handled[2];
#else
    static const int Handled[3];
#endif

signals:
    void received(int signalNumber);

private:
    void readPipe();
    void restoreDefaults();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};
