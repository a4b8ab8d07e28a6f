#pragma once

#include <QIcon>

// The tool's own small pictures, painted rather than shipped as files.
namespace icons {
QIcon globe();       // a site row that no run has reached
QIcon play();        // green round button with a white triangle
QIcon check();       // green round button with a white tick
QIcon exclamation(); // red round button with a white exclamation mark
QIcon stop();        // toolbar: stop
QIcon save();        // toolbar: save
QIcon add();         // toolbar: add a site
QIcon application(); // the window icon
} // namespace icons
