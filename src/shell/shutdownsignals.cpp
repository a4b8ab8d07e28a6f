#include "shell/shutdownsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t writeFd = -1;

void onSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeFd >= 0 && ::write(writeFd, &byte, 1) < 0) {
        // A full pipe already holds a request to close.
    }
    errno = saved;
}

} // namespace

const int ShutdownSignals::Handled[3] = {SIGTERM, SIGINT, SIGHUP};

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    if (writeFd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0)
        return;
    ::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
    writeFd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::readPipe);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : Handled)
        ::sigaction(number, &action, nullptr);
    installed_ = true;
}

ShutdownSignals::~ShutdownSignals() {
    restoreDefaults();
    if (fds_[0] >= 0) {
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
    if (::read(fds_[0], &byte, 1) != 1)
        return;
    restoreDefaults();
    emit received(byte);
}
