#include "history/historystore.h"

#include <sqlite3.h>

const char* HistoryStore::fieldName(Field f) {
    static const char* const names[] = {"baidu", "google", "yahoo", "pr", "sogou", "alexa"};
    return names[int(f)];
}

HistoryStore::HistoryStore(QString path) : path_(std::move(path)) {}

HistoryStore::~HistoryStore() {
    if (db_)
        sqlite3_close(db_);
}
