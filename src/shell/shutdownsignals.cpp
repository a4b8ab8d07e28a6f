/*
 * Turns requests to end the program into a received(number) signal on the UI thread, with one
 * implementation per platform. On Unix the signal handler only writes the signal number as one
 * byte to a socket pair. A QSocketNotifier on the other end, enabled by listen(), reads it,
 * restores the default actions and emits. On Windows a console control handler and the session's
 * commitDataRequest store the number in an atomic, and deliverPending() emits it on the UI thread
 * once listen() has run. An instance made while another is active installs nothing.
 */
#include "shell/shutdownsignals.h"

#ifdef _WIN32
#include <QGuiApplication>
#include <atomic>
#include <csignal>
#include <mutex>
#include <windows.h>

namespace {

// Guards current against the console handler thread reading it while the constructor or destructor
// changes it.
std::mutex currentMutex;
ShutdownSignals* current = nullptr; // under currentMutex
// Until listen() sets this, events are only stored in pending.
bool listening = false;             // UI thread only
// The signal number waiting to be delivered, or 0 when none is waiting.
std::atomic<int> pending{0};
// Lets a console handler stop waiting once the destructor has run.
std::atomic<bool> finished{false};

BOOL WINAPI onConsoleEvent(DWORD type);

// On the UI thread: hands on what arrived once listen() was called.
void deliverPending() {
    // Before listen(), the number stays in pending, and listen() delivers it later.
    if (!current || !listening)
        return;
    // exchange takes the number and clears it in one step, so a queued call and listen() cannot
    // both emit it.
    const int number = pending.exchange(0);
    if (number == 0)
        return;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE); // a second event ends the program
    emit current->received(number);
}

void arrive(int number) {
    // Keeps only the first number, e.g. Ctrl+C followed by closing the console still delivers
    // SIGINT.
    int none = 0;
    pending.compare_exchange_strong(none, number);
}

// Called on a thread of its own.
BOOL WINAPI onConsoleEvent(DWORD type) {
    {
        const std::lock_guard lock(currentMutex);
        if (!current)
            return FALSE;
        // Ctrl+C and Ctrl+Break count as SIGINT, and every other console event counts as SIGTERM.
        arrive(type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? SIGINT : SIGTERM);
        // The handler runs on a thread of its own, so delivery is queued onto current's thread.
        QMetaObject::invokeMethod(current, &deliverPending, Qt::QueuedConnection);
    }
    // Closing the console, logging off and shutting down end the process as
    // soon as this returns: the window gets a few seconds to close first.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        for (int waited = 0; waited < 4500 && !finished; waited += 50)
            ::Sleep(50);
    // TRUE marks the event as handled, so the default action is not taken for it.
    return TRUE;
}

} // namespace

const int ShutdownSignals::Handled[2] = {SIGTERM, SIGINT};

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    {
        const std::lock_guard lock(currentMutex);
        if (current)
            return;
        current = this;
    }
    finished = false;
    listening = false;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [] {
            arrive(SIGTERM);
            deliverPending();
        });
    installed_ = true;
}

ShutdownSignals::~ShutdownSignals() {
    if (!installed_)
        return;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard lock(currentMutex);
    current = nullptr;
    listening = false;
    // A console handler still sleeping in its wait loop returns at once.
    finished = true;
}

void ShutdownSignals::listen() {
    if (!installed_)
        return;
    listening = true;
    deliverPending();
}

// The Windows side removes its handler in deliverPending() instead.
void ShutdownSignals::restoreDefaults() {}

void ShutdownSignals::readPipe() {}

#else
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end the handler uses; -1 while no instance is installed.
volatile sig_atomic_t writeFd = -1;

void onSignal(int number) {
    // write() may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    // One byte per signal; the numbers handled here fit in it.
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeFd >= 0 && ::write(writeFd, &byte, 1) < 0) {
        // A full pipe already holds a request to close.
    }
    errno = saved;
}

} // namespace

const int ShutdownSignals::Handled[3] = {SIGTERM, SIGINT, SIGHUP};

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    // A second instance, or a failed socketpair, leaves this one without handlers.
    if (writeFd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0)
        return;
    ::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
    // Published only after the write end is non-blocking, so the handler never blocks on a full
    // pair.
    writeFd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    // Disabled until listen(); signals that arrive earlier wait in the pair.
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : Handled)
        ::sigaction(number, &action, nullptr);
    installed_ = true;
}

ShutdownSignals::~ShutdownSignals() {
    restoreDefaults();
    if (fds_[0] >= 0) {
        // Cleared before closing, so a late signal writes to no descriptor.
        writeFd = -1;
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
}

void ShutdownSignals::listen() {
    if (notifier_)
        notifier_->setEnabled(true);
}

void ShutdownSignals::restoreDefaults() {
    if (!installed_)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : Handled)
        ::sigaction(number, &action, nullptr);
    installed_ = false;
}

void ShutdownSignals::readPipe() {
    unsigned char byte = 0;
    // Reads one signal per activation.
    if (::read(fds_[0], &byte, 1) != 1)
        return;
    // Defaults are restored before the emit, so a second signal ends the program even if the
    // shutdown stalls.
    restoreDefaults();
    emit received(byte);
}
#endif
