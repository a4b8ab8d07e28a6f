#pragma once

#include "common/workerchannel.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// One source step for one site row, as the scheduler prepared it.
struct QueryJob {
    int run = 0;     // the run it belongs to
    int row = 0;     // index of the site row
    int step = 0;    // the scheduler step of its source (sourcetable)
    QString caption; // caption of the step's list column, for the status texts
    QString url;
    QString beginMarker;
    QString endMarker;
    bool skip = false; // the source's check box was clear
    // Set by the worker when the fetch got nothing because the proxy could
    // not be reached: the proxy as the status text names it.
    QString proxyFailure;
};

// What the worker has done on the UI thread, in this order: started (query
// path only), then either skipped or finished. finished gets the value read
// from the reply, or nullopt when the reply was empty (cell unchanged).
struct QueryHandlers {
    std::function<void(const QueryJob&)> started;
    std::function<void(const QueryJob&)> skipped;
    std::function<void(const QueryJob&, std::optional<qint32>)> finished;
};

// The query worker: a thread of its own per step, started at once, gone when
// its body returns; nobody waits for it. It touches only its copies; every
// effect goes through the channel.
class http_check {
public:
    static void start(QueryJob job, QueryHandlers handlers, std::shared_ptr<WorkerChannel> channel);
    // Workers started and not yet ended: once none is left, every effect
    // they will ever have has been posted.
    static int running();

    static const QByteArray UserAgent;
    static const QByteArray Accept;

private:
    http_check(QueryJob job, QueryHandlers handlers, std::shared_ptr<WorkerChannel> channel)
        : job_(std::move(job)), handlers_(std::move(handlers)), channel_(std::move(channel)) {}
    void run();

    QueryJob job_;
    QueryHandlers handlers_;
    std::shared_ptr<WorkerChannel> channel_;
};
