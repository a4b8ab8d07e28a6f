#pragma once

#include <QString>

// data.mdb: the connection and every statement sent to it.
// (Being built: only the path is known so far.)
class HistoryStore {
public:
    explicit HistoryStore(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

private:
    QString path_;
};
