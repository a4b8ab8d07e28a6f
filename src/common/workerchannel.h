#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The way back from worker threads (query steps, the update check) to the UI
// thread. Workers post actions; each runs on the receiver's thread, in the
// order posted, unless the channel has been closed by then. Closing (when the
// window goes) also raises the abort flag that ends a transfer in flight.
class WorkerChannel : public std::enable_shared_from_this<WorkerChannel> {
public:
    static std::shared_ptr<WorkerChannel> create(QObject* receiver);

    // Any thread. Nothing is posted after close() has returned, so the
    // receiver may be destroyed right after closing.
    void post(std::function<void()> action);

    // Receiver's thread.
    void close();
    bool isOpen() const;
    const std::atomic_bool* abortFlag() const { return &abort_; }

private:
    explicit WorkerChannel(QObject* receiver) : receiver_(receiver) {}

    mutable std::mutex mutex_;
    QObject* receiver_;
    bool open_ = true;
    std::atomic_bool abort_{false};
};

// The window's end of the channel: closes it when renewed or destroyed, so a
// worker still running can never reach a window that has gone.
class WorkerLink {
public:
    WorkerLink() = default;
    ~WorkerLink() { close(); }
    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;

    void open(QObject* receiver) {
        close();
        receiver_ = receiver;
        channel_ = WorkerChannel::create(receiver);
    }
    // Abandons every worker started so far; later workers get a fresh channel.
    void renew() { open(receiver_); }
    void close() {
        if (channel_)
            channel_->close();
        channel_.reset();
    }
    const std::shared_ptr<WorkerChannel>& channel() const { return channel_; }

private:
    QObject* receiver_ = nullptr;
    std::shared_ptr<WorkerChannel> channel_;
};

// Runs work on a detached thread of its own; running counts the threads so
// started that have not ended yet (tests wait on it). Throws as
// std::thread does when no thread can be started.
template <class Work> void startCounted(std::atomic_int& running, Work work) {
    ++running;
    try {
        std::thread([work = std::move(work), &running]() mutable {
            work();
            --running;
        }).detach();
    } catch (...) {
        --running;
        throw;
    }
}
