/*
 * Posts actions to the receiver's thread as queued invocations and stops them once closed. open_
 * is guarded by mutex_, while abort_ is atomic so workers can read it without locking.
 */
#include "common/workerchannel.h"

#include <QMetaObject>

std::shared_ptr<WorkerChannel> WorkerChannel::create(QObject* receiver) {
    return std::shared_ptr<WorkerChannel>(new WorkerChannel(receiver));
}

void WorkerChannel::post(std::function<void()> action) {
    // The lock is held while queuing, so once close() returns, no further action can be queued.
    std::lock_guard lock(mutex_);
    if (!open_)
        return;
    QMetaObject::invokeMethod(
        receiver_,
        [self = shared_from_this(), action = std::move(action)] {
            // Posted before the close but not yet run: dropped as well.
            if (self->isOpen())
                action();
        },
        Qt::QueuedConnection);
}

void WorkerChannel::close() {
    abort_ = true;
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool WorkerChannel::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}
