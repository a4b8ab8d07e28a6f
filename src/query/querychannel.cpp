/*
 * Lets a worker post actions to run on the receiver's thread until close; after it, new posts and
 * queued ones alike are dropped.
 */
#include "query/querychannel.h"

#include <QMetaObject>

std::shared_ptr<QueryChannel> QueryChannel::create(QObject* receiver) {
    return std::shared_ptr<QueryChannel>(new QueryChannel(receiver));
}

void QueryChannel::post(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    if (!open_)
        return;
    // The lambda keeps the channel alive until it runs; shared_from_this needs shared ownership,
    // which create provides.
    QMetaObject::invokeMethod(
        receiver_,
        [self = shared_from_this(), action = std::move(action)] {
            // Posted before the close but not yet run: dropped as well.
            if (self->isOpen())
                action();
        },
        Qt::QueuedConnection);
}

void QueryChannel::close() {
    abort_ = true;
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool QueryChannel::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}
