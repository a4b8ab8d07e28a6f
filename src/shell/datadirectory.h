#pragma once

#include <QByteArray>
#include <QString>

// Where config.xml and data.mdb live. A program whose own directory holds
// either file runs portable from there (a build tree, a folder on a stick);
// an installed one keeps them per user under the XDG data directory and
// never writes beside itself.
namespace datadirectory {

struct Choice {
    QString directory; // absolute, with its trailing separator
    bool portable = false;
};

// programDirectory: the directory of the program file. xdgDataHome and home:
// the values of XDG_DATA_HOME and HOME; an empty or relative XDG_DATA_HOME is
// ignored, as the XDG base directory rules say.
Choice choose(const QString& programDirectory, const QString& xdgDataHome, const QString& home);

// The same on Windows: portable beside the program as above, else
// <appData>\Quorvane, appData being the value of APPDATA (the roaming
// profile folder); an empty or relative one gives home\AppData\Roaming.
Choice chooseOnWindows(const QString& programDirectory, const QString& appData, const QString& home);

// The choice for this system, from the program's folder and the environment.
Choice chooseHere(const QString& programDirectory);

// A folder named on the command line (relative to the working directory);
// prepare() makes it like the per-user folder.
Choice given(const QString& directory);

// The site list a new per-user folder starts with (its data.mdb is made by
// HistoryStore::create()).
QByteArray sampleConfig();

// Makes the folder when missing and, when it holds neither config.xml nor
// data.mdb, writes both. A folder it makes is for the user only (0700), and
// so are the files it writes (0600); a folder or file that was there keeps its
// permissions. A folder holding either file is left as it is. Throws
// QuorvaneError when the folder or a file cannot be made.
void prepare(const QString& directory);

} // namespace datadirectory
