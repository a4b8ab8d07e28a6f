/*
 * Holds the program's settings in memory and maps them to settings.ini through one static table.
 * Each table entry gives a key's INI name, type, default and limits. Values pass through
 * normalised() both when the constructor reads them from the file and when the program sets them,
 * so values_ only holds values valid for their key. A key absent from values_ reads as its table
 * default. save() writes every key in the table and, on Unix, first creates a missing file with
 * mode 0600. Helpers here also turn settings into a window rectangle, a proxy and dialog file
 * names.
 */
#include "shell/settings.h"

#include "common/sourcetable.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <vector>

namespace {

// Decides how normalised() reads and checks a raw value.
enum class Type { Bool, Int, Text, Widths, Choice };

struct Entry {
    Settings::Key key;
    QString name;
    Type type;
    // Also what value() returns while values_ lacks the key.
    QVariant fallback;
    int least = 0; // Int: the range; Widths: each width's range
    int most = 0;
    const char* choices = nullptr; // Choice: the allowed texts, '|'-separated
};

using K = Settings::Key;

// Every key the program keeps, in the order settings.ini lists them. The
// source check boxes take one key each from the source table, named after the
// box.
const std::vector<Entry>& table() {
    // Built once, on the first call; every later call returns the same vector.
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> t{
            {K::WindowX, "window/x", Type::Int, 0, -100000, 100000},
            {K::WindowY, "window/y", Type::Int, 0, -100000, 100000},
            {K::WindowWidth, "window/width", Type::Int, 0, 0, 100000},
            {K::WindowHeight, "window/height", Type::Int, 0, 0, 100000},
            {K::WindowMaximized, "window/maximized", Type::Bool, false},
            {K::SiteColumns, "window/siteColumns", Type::Widths, QString(), 0, 5000},
            {K::HistoryColumns, "window/historyColumns", Type::Widths, QString(), 0, 5000},
            {K::SourceAll, "sources/all", Type::Bool, false},
        };
        // Source s gets key SourceFirst + s, and the Key enum leaves SourceCount values for these,
        // so ImportFolder follows the last source.
        for (int s = 0; s < sourcetable::SourceCount; ++s) {
            const sourcetable::Source& source = sourcetable::sources[size_t(s)];
            t.push_back({Settings::sourceKey(s), QStringLiteral("sources/") + QLatin1String(source.boxName),
                         Type::Bool, source.boxChecked});
        }
        // The remaining keys come after the sources, in the same order as the Key enum.
        t.insert(
            t.end(),
            {
                {K::ImportFolder, "folders/import", Type::Text, QString()},
                {K::CsvFolder, "folders/csv", Type::Text, QString()},
                {K::JpegFolder, "folders/jpeg", Type::Text, QString()},
                {K::SkippedVersion, "update/skippedVersion", Type::Text, QString()},
                {K::ProxyType, "proxy/type", Type::Choice, QStringLiteral("none"), 0, 0, "none|http|socks5"},
                {K::ProxyHost, "proxy/host", Type::Text, QString()},
                {K::ProxyPort, "proxy/port", Type::Int, 0, 0, 65535},
                {K::ProxyUser, "proxy/user", Type::Text, QString()},
                {K::ProxyPassword, "proxy/password", Type::Text, QString()},
                {K::DamagedJetFile, "conversion/damagedJetFile", Type::Text, QString()},
                {K::ScheduleEnabled, "schedule/enabled", Type::Bool, false},
                {K::ScheduleMinute, "schedule/minute", Type::Int, 9 * 60, 0, 24 * 60 - 1},
                {K::ScheduleSources, "schedule/sources", Type::Text, QStringLiteral("baidu,google")},
                {K::ScheduleLastServed, "schedule/lastServed", Type::Text, QString()},
                {K::SiteSortColumn, "sites/sortColumn", Type::Int, -1, -1, 99},
                {K::SiteSortOrder, "sites/sortOrder", Type::Choice, QStringLiteral("ascending"), 0, 0,
                 "ascending|descending"},
                {K::SiteFilter, "sites/filter", Type::Text, QString()},
            });
        return t;
    }();
    return entries;
}

// A linear search; every Key must have an entry in the table, since a missing one reaches
// Q_UNREACHABLE.
const Entry& entry(K key) {
    for (const Entry& e : table())
        if (e.key == key)
            return e;
    Q_UNREACHABLE();
}

// An empty text is a valid, empty list, but one bad part refuses the whole text, e.g. with range
// 0..5000, "120, 80" gives {120, 80}, while "120,,80" or "120,9000" gives nothing.
std::optional<QList<int>> parseWidths(const QString& text, const Entry& e) {
    QList<int> widths;
    if (text.isEmpty())
        return widths;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int w = part.trimmed().toInt(&ok);
        if (!ok || w < e.least || w > e.most)
            return std::nullopt;
        widths << w;
    }
    return widths;
}

// The value as the key's type, or nothing when it does not fit.
std::optional<QVariant> normalised(const Entry& e, const QVariant& raw) {
    // settings.ini gives texts; the program gives typed values.
    // An unquoted text with commas in it comes back from an INI file as a list.
    const QString text =
        raw.typeId() == QMetaType::QStringList ? raw.toStringList().join(QLatin1Char(',')) : raw.toString();
    switch (e.type) {
    case Type::Bool:
        // A typed bool from setValue() passes as it is; a text must be exactly "true", "false",
        // "1" or "0", so "True" or "yes" is refused.
        if (raw.typeId() == QMetaType::Bool)
            return raw;
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return QVariant(true);
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return QVariant(false);
        return std::nullopt;
    case Type::Int: {
        bool ok = false;
        // Trimmed, so " 42" reads as 42; e.g. a ProxyPort of "70000" exceeds 65535 and is refused,
        // leaving the default 0.
        const int v = text.trimmed().toInt(&ok);
        if (!ok || v < e.least || v > e.most)
            return std::nullopt;
        return QVariant(v);
    }
    case Type::Text:
        // Accepts anything convertible to a string; a string list arrives already joined with
        // commas.
        if (!raw.canConvert<QString>() && raw.typeId() != QMetaType::QStringList)
            return std::nullopt;
        return QVariant(text);
    case Type::Widths:
        // Keeps the checked text itself, spaces included; widths() parses it again on each read.
        if (!parseWidths(text, e))
            return std::nullopt;
        return QVariant(text);
    case Type::Choice:
        // Compared exactly, so "HTTP" does not match "http".
        if (!QString::fromLatin1(e.choices).split(QLatin1Char('|')).contains(text))
            return std::nullopt;
        return QVariant(text);
    }
    return std::nullopt;
}

#ifndef _WIN32
// Turns an errno from ::open into the system's message, decoded from the local encoding.
QString systemError(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}
#endif

} // namespace

QString Settings::fileName() {
    return QStringLiteral("settings.ini");
}

// Any problem in the checks below leaves values_ empty, so every key reads as its default.
Settings::Settings(QString path) : path_(std::move(path)) {
    const QFileInfo info(path_);
    // A folder or a device in its place is never handed to QSettings.
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return;
    const QSettings stored(path_, QSettings::IniFormat);
    // A file QSettings reports an error for is ignored as a whole rather than partly read.
    if (stored.status() != QSettings::NoError)
        return;
    for (const Entry& e : table()) {
        const QVariant raw = stored.value(e.name);
        // Keys missing from the file stay out of values_, as do invalid values, so both read as
        // defaults; only keys named in the table are read.
        if (!raw.isValid())
            continue;
        if (const std::optional<QVariant> v = normalised(e, raw))
            values_.insert(e.key, *v);
    }
}

QVariant Settings::value(Key key) const {
    // Falls back to the table default, not to an empty QVariant.
    return values_.value(key, entry(key).fallback);
}

QList<int> Settings::widths(Key key) const {
    // When parseWidths gives nothing, the result is an empty list.
    return parseWidths(text(key), entry(key)).value_or(QList<int>());
}

bool Settings::setValue(Key key, const QVariant& value) {
    // The same check as for the file, e.g. setValue(ProxyPort, 70000) returns false and the port
    // keeps its old value.
    const std::optional<QVariant> v = normalised(entry(key), value);
    if (!v)
        return false;
    values_.insert(key, *v);
    return true;
}

void Settings::setWidths(Key key, const QList<int>& widths) {
    QStringList parts;
    for (int w : widths)
        parts << QString::number(w);
    // Goes through setValue, so one width outside the key's range refuses the whole list, and the
    // old widths stay.
    setValue(key, parts.join(QLatin1Char(',')));
}

QString Settings::keyName(Key key) {
    return entry(key).name;
}

bool Settings::save(QString* error) const {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path_);
    // A folder or device at the path is refused before QSettings would try to replace it.
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("%1 不是普通文件").arg(QDir::toNativeSeparators(path_)));
#ifndef _WIN32
    if (!info.exists()) {
        // Made here, empty and for its owner only, so that QSettings keeps
        // those permissions when it replaces it: it may hold a password.
        const QByteArray local = QFile::encodeName(path_);
        // With O_EXCL, a file that appears between the check and this call gives EEXIST, which is
        // accepted; that file keeps its own mode.
        const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(systemError(errno));
        if (fd >= 0)
            ::close(fd);
    }
#endif
    // Every table key is written, defaults included, so the file holds the full set.
    QSettings stored(path_, QSettings::IniFormat);
    for (const Entry& e : table())
        stored.setValue(e.name, value(e.key));
    // Writes at once, so status() reports the outcome of this save.
    stored.sync();
    if (stored.status() != QSettings::NoError)
        return fail(QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(path_)));
    return true;
}

namespace suggestedname {

namespace {

// A site or curve text as part of a file name: no folder separators or
// control characters.
QString filePart(const QString& text) {
    // Trims first, then replaces '/', '\\', 0x00 to 0x1F and 0x7F with '_', e.g. " a/b " gives
    // "a_b".
    QString out;
    for (const QChar c : text.trimmed())
        out += (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QChar(0x7f))
                   ? QLatin1Char('_')
                   : c;
    return out;
}

} // namespace

QString siteList() {
    return QStringLiteral("sites.txt");
}

QString historyCsv(const QString& site) {
    const QString part = filePart(site);
    // An empty or blank site gives "history.csv".
    return part.isEmpty() ? QStringLiteral("history.csv") : part + QStringLiteral("-history.csv");
}

QString chartJpeg(const QString& site, const QString& curve) {
    const QString s = filePart(site);
    const QString c = filePart(curve);
    // Without a site, the curve alone names the file.
    if (s.isEmpty())
        return c + QStringLiteral(".jpg");
    return s + QLatin1Char('-') + c + QStringLiteral(".jpg");
}

} // namespace suggestedname

std::optional<QRect> restoredWindowRect(const QRect& saved, const QList<QRect>& screens, QSize minimum) {
    // Refuses an invalid rectangle or one smaller than minimum in either dimension, e.g. a width
    // of 0 that was never saved.
    if (!saved.isValid() || saved.width() < minimum.width() || saved.height() < minimum.height())
        return std::nullopt;
    for (const QRect& screen : screens)
        if (screen.contains(saved))
            return saved;
    return std::nullopt;
}

ProxySetting proxySetting(const Settings& settings) {
    using K = Settings::Key;
    ProxySetting proxy;
    // A type name that kindFromName does not know gives no proxy.
    proxy.kind = ProxySetting::kindFromName(settings.text(K::ProxyType)).value_or(ProxySetting::Kind::None);
    proxy.host = settings.text(K::ProxyHost);
    proxy.port = settings.intValue(K::ProxyPort);
    proxy.user = settings.text(K::ProxyUser);
    proxy.password = settings.text(K::ProxyPassword);
    return proxy;
}
