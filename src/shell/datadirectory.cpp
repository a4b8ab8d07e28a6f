/*
 * Picks and sets up the folder that holds config.xml and data.mdb. Each choose function goes
 * through chooseFolder. That function prefers the program's own folder when it already holds
 * either file, and otherwise joins a product folder onto a per-user base. Each directory these
 * functions return passes through withSeparator, so it is absolute, cleaned and ends in '/'.
 * prepare() then makes the chosen folder and fills it, writing the database and a sample config
 * only when neither file is there yet.
 */
#include "shell/datadirectory.h"

#include "common/quorvaneerror.h"
#include "history/historystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace datadirectory {

namespace {

const QString ConfigName = QStringLiteral("config.xml");
const QString DatabaseName = QStringLiteral("data.mdb");
// On Unix these bits give mode 0600.
constexpr QFileDevice::Permissions OwnerOnlyFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
// Execute lets the owner enter the folder, giving mode 0700.
constexpr QFileDevice::Permissions OwnerOnlyFolder =
    OwnerOnlyFile | QFileDevice::ExeOwner | QFileDevice::ExeUser;

QString withSeparator(const QString& path) {
    // cleanPath resolves "." and ".." and drops a trailing slash, e.g. "/opt/q/./bin/" gives
    // "/opt/q/bin", then '/' is added back; the root "/" already ends in one.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

bool holdsEither(const QString& directory) {
    // directory must already end in a separator, since the names are appended to it directly.
    return QFileInfo::exists(directory + ConfigName) || QFileInfo::exists(directory + DatabaseName);
}

} // namespace

namespace {

// The program's own folder when it holds either file (portable), else
// `folder` under the per-user base: `userBase` when it is an absolute path,
// `fallbackBase` otherwise.
Choice chooseFolder(const QString& programDirectory, const QString& userBase, const QString& fallbackBase,
                    const QString& folder) {
    const QString own = withSeparator(programDirectory);
    if (holdsEither(own))
        return {own, true};
    // An empty or relative user base is ignored, e.g. XDG_DATA_HOME "data" with home "/home/a"
    // gives "/home/a/.local/share/quorvane/".
    const QString base = !userBase.isEmpty() && QDir::isAbsolutePath(userBase) ? userBase : fallbackBase;
    return {withSeparator(base + QLatin1Char('/') + folder), false};
}

} // namespace

Choice choose(const QString& programDirectory, const QString& xdgDataHome, const QString& home) {
    return chooseFolder(programDirectory, xdgDataHome, home + QStringLiteral("/.local/share"),
                        QStringLiteral("quorvane"));
}

Choice chooseOnWindows(const QString& programDirectory, const QString& appData, const QString& home) {
    // APPDATA may use backslashes; converting them first lets the '/' join and cleanPath work on
    // it.
    return chooseFolder(programDirectory, QDir::fromNativeSeparators(appData),
                        home + QStringLiteral("/AppData/Roaming"), QStringLiteral("Quorvane"));
}

Choice chooseHere(const QString& programDirectory) {
#ifdef _WIN32
    return chooseOnWindows(programDirectory, qEnvironmentVariable("APPDATA"), QDir::homePath());
#else
    return choose(programDirectory, qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
#endif
}

Choice given(const QString& directory) {
    // Never portable, even when this is the program's own folder; a relative path resolves against
    // the working directory at this call.
    return {withSeparator(directory), false};
}

void prepare(const QString& directory) {
    // Checked before mkpath, so only a folder this call creates is narrowed; parents that mkpath
    // makes keep their default mode.
    const bool isNew = !QFileInfo::exists(directory);
    if (!QDir().mkpath(directory))
        throw QuorvaneError(
            QStringLiteral("无法创建数据文件夹：%1").arg(QDir::toNativeSeparators(directory)));
    // The history and the proxy password are the user's own.
    if (isNew)
        QFile::setPermissions(directory, OwnerOnlyFolder);
    const QString dir = withSeparator(directory);
    // Either file being present means the folder is in use, and nothing in it is replaced or
    // completed.
    if (holdsEither(dir))
        return;

    // Its permissions are narrowed only after HistoryStore has created the file.
    HistoryStore(dir + DatabaseName).create();
    QFile::setPermissions(dir + DatabaseName, OwnerOnlyFile);
    // QSaveFile writes a temporary file and renames it over config.xml only at commit(), so a
    // failure at any step leaves no partial config; permissions are set before writing, so the
    // renamed file is 0600.
    QSaveFile config(dir + ConfigName);
    if (!config.open(QIODevice::WriteOnly) || !config.setPermissions(OwnerOnlyFile) ||
        config.write(sampleConfig()) < 0 || !config.commit())
        throw QuorvaneError(QStringLiteral("无法写入 %1：%2")
                                .arg(QDir::toNativeSeparators(dir + ConfigName), config.errorString()));
}

} // namespace datadirectory
