#pragma once

// Small pieces the store's own files share (historystore.cpp,
// historyimport.cpp, historyupgrade.cpp); nothing else includes this.

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <sqlite3.h>

namespace storesql {

inline QString cannotRead(const QString& path, const QString& reason) {
    return QStringLiteral("无法读取 data.mdb：%1（%2）").arg(reason, QFileInfo(path).absoluteFilePath());
}

// Why a statement on db failed with result code rc, in words a user can act on.
inline QString reason(sqlite3* db, int rc) {
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("文件已损坏或不是 SQLite 3 数据库（%1）")
            .arg(QString::fromUtf8(sqlite3_errmsg(db)));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("数据库被另一个正在运行的程序锁定");
    default:
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
}

inline void bindText(sqlite3_stmt* s, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

inline QString columnText(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, column)) : QString();
}

// Leaves a statement ready for its next use.
struct Use {
    sqlite3_stmt* s;
    ~Use() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// A statement prepared for one use and finalized with this object.
class OneShot {
public:
    OneShot(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~OneShot() { sqlite3_finalize(s_); }
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;
    bool prepared() const { return rc_ == SQLITE_OK && s_; }
    int prepareResult() const { return rc_; }
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_ = nullptr;
    int rc_ = SQLITE_OK;
};

} // namespace storesql
