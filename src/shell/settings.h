#pragma once

#include "common/sourcetable.h"
#include "query/proxy.h"

#include <QList>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <optional>

// What the program keeps between starts: settings.ini in the data folder
// (INI format, read and written through QSettings). Every key, its type, its
// limits and its default stand in one table in settings.cpp. A value that is
// missing, of the wrong type or out of range reads as its default, and so does
// every key of a settings.ini that cannot be read (missing, unreadable, a
// folder in its place): the settings never stop a start.
class Settings {
public:
    enum class Key {
        WindowX,
        WindowY,
        WindowWidth, // 0: never saved, the window opens at its built size
        WindowHeight,
        WindowMaximized,
        SiteColumns,    // column widths of the site table, comma-separated
        HistoryColumns, // the same for the history table
        SourceAll,      // the source check boxes: 全选, then one per source
        SourceFirst,    // in source table order, see sourceKey()
        ImportFolder = SourceFirst + sourcetable::SourceCount, // last folder of each file dialog
        CsvFolder,
        JpegFolder,
        SkippedVersion, // an update version the user asked not to be offered again
        ProxyType,      // "none", "http" or "socks5"
        ProxyHost,
        ProxyPort,
        ProxyUser,
        ProxyPassword,
        DamagedJetFile,     // size and modification time of an Access data.mdb that could not be read
        ScheduleEnabled,    // the daily run of the window
        ScheduleMinute,     // its time of day, minutes after midnight
        ScheduleSources,    // its sources, comma-separated box names ("baidu,google")
        ScheduleLastServed, // the day whose run was last started ("2026-12-13")
        SiteSortColumn,     // the site table's sorted column, -1 for the list's own order
        SiteSortOrder,      // "ascending" or "descending"
        SiteFilter,         // the domain filter's text, empty when none
    };

    // The key of a source's check box (source table order).
    static constexpr Key sourceKey(int source) { return Key(int(Key::SourceFirst) + source); }

    // The file name inside the data folder.
    static QString fileName();

    // Reads path (missing or unreadable: all defaults).
    explicit Settings(QString path);

    QVariant value(Key key) const;
    bool boolValue(Key key) const { return value(key).toBool(); }
    int intValue(Key key) const { return value(key).toInt(); }
    QString text(Key key) const { return value(key).toString(); }
    // A comma-separated width list; empty when none is kept.
    QList<int> widths(Key key) const;

    // Keeps the value in memory when it is valid for its key (else the key
    // keeps what it had). false when refused.
    bool setValue(Key key, const QVariant& value);
    void setWidths(Key key, const QList<int>& widths);

    // The key's name in settings.ini, e.g. "window/width".
    static QString keyName(Key key);

    // Writes every key to settings.ini, readable and writable by its owner
    // only when this call creates it. false, with the reason in *error, when
    // the file cannot be written; nothing else in the folder is touched.
    bool save(QString* error = nullptr) const;

    const QString& path() const { return path_; }

private:
    QString path_;
    QMap<Key, QVariant> values_; // only keys that differ from the default or were read
};

// The proxy the settings hold (none when their type is unknown).
ProxySetting proxySetting(const Settings& settings);

// Suggested names for the file dialogs, safe as file names.
namespace suggestedname {
QString siteList();                      // sites.txt
QString historyCsv(const QString& site); // <site>-history.csv, or history.csv for all sites
QString chartJpeg(const QString& site, const QString& curve); // <site>-<curve>.jpg
} // namespace suggestedname

// The rectangle a saved window comes back at: saved when it lies wholly on
// one of the screens' available areas and is at least minimum, else nothing
// (the window keeps its built place).
std::optional<QRect> restoredWindowRect(const QRect& saved, const QList<QRect>& screens, QSize minimum);
