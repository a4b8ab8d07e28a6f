/*
 * Centres a frame, clamped between the least and the wanted size, in the free area.
 */
#include "shell/windowplacement.h"

#include <algorithm>

QRect placeWindowFrame(QSize client, QSize minimumClient, QMargins frame, QRect available) {
    const QSize wanted = client.grownBy(frame);
    const QSize least = minimumClient.grownBy(frame);
    const QSize size(std::min(wanted.width(), std::max(available.width(), least.width())),
                     std::min(wanted.height(), std::max(available.height(), least.height())));
    // Example: area 800 wide, least frame 1000: width 1000, offset -100 clamps to 0, so the left
    // edge stays on screen.
    const int x = available.left() + std::max(0, (available.width() - size.width()) / 2);
    const int y = available.top() + std::max(0, (available.height() - size.height()) / 2);
    return {QPoint(x, y), size};
}
