#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where a top-level window opens on a screen whose free area is available:
// its frame (the client area with the frame margins around it) centred on
// that area. A frame larger than the area shrinks, but not below the window's
// least client size; what still does not fit hangs off the right and bottom
// edges, so that the title bar and the toolbar under it stay on the screen.
// Returns the frame's rectangle.
QRect placeWindowFrame(QSize client, QSize minimumClient, QMargins frame, QRect available);
