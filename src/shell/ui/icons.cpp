/*
 * Builds the program's small icons in code rather than loading them from files. Each public
 * function passes a drawing lambda to painted, which runs it once per pixmap size on a
 * transparent, antialiased canvas and collects the results in one QIcon, so Qt can pick the
 * closest size for the current scale. The round-button icons share roundButton for their shaded
 * disc and then draw a white mark on top. application alone loads prebuilt PNG files from
 * resources instead of painting.
 */
#include "shell/ui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace icons {

namespace {

// Drawn on a 16-unit grid at every size a scaled screen may ask for, so that
// at 2x a row shows a 32-pixel drawing rather than a blown-up 16-pixel one.
// The 16-pixel picture is drawn as it always was.
QIcon painted(const std::function<void(QPainter&)>& paint) {
    QIcon icon;
    // For 24 the scale is 24 / 16 = 1.5, so a line drawn from 8 to 12 on the grid lands at pixels
    // 12 to 18.
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        if (size != 16)
            p.scale(size / 16.0, size / 16.0);
        paint(p);
        // Ends painting so that the pixmap holds the finished drawing before it is added to the
        // icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void roundButton(QPainter& p, const QColor& colour) {
    // The gradient's centre sits up and left of the disc's centre (8, 8), and its radius of 9
    // reaches past the edge, so the lighter colour fades into the plain one towards the lower
    // right.
    QRadialGradient g(QPointF(6, 5), 9);
    g.setColorAt(0, colour.lighter(150));
    g.setColorAt(1, colour);
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(g);
    // A 14-unit circle inset by 1 leaves room inside the 16-unit grid for the 1-unit outline pen.
    p.drawEllipse(QRectF(1, 1, 14, 14));
}

} // namespace

QIcon globe() {
    return painted([](QPainter& p) {
        p.setPen(QPen(QColor(20, 80, 160), 1));
        p.setBrush(QColor(90, 160, 230));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(235, 245, 255), 0.8));
        // A narrow ellipse and a vertical line make the meridians; the horizontal lines at 4.8 and
        // 11.2 mirror each other about the equator at 8.
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(3, 4.8), QPointF(13, 4.8));
        p.drawLine(QPointF(3, 11.2), QPointF(13, 11.2));
    });
}

QIcon play() {
    return painted([](QPainter& p) {
        roundButton(p, QColor(30, 150, 50));
        QPainterPath tri;
        // The triangle spans x 6.2 to 11.5 and y 4.5 to 11.5, symmetric about the disc's middle
        // row y 8.
        tri.moveTo(6.2, 4.5);
        tri.lineTo(11.5, 8);
        tri.lineTo(6.2, 11.5);
        tri.closeSubpath();
        p.fillPath(tri, Qt::white);
    });
}

QIcon check() {
    return painted([](QPainter& p) {
        roundButton(p, QColor(30, 150, 50));
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.8), QPointF(11.5, 5.2)}));
    });
}

QIcon exclamation() {
    return painted([](QPainter& p) {
        roundButton(p, QColor(200, 30, 30));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 4), QPointF(8, 9));
        // With a 2-unit pen and the default square cap, the single point draws as a small square
        // dot below the stroke, which ends at 9.
        p.drawPoint(QPointF(8, 12));
    });
}

QIcon stop() {
    return painted([](QPainter& p) {
        roundButton(p, QColor(200, 30, 30));
        p.fillRect(QRectF(5, 5, 6, 6), Qt::white);
    });
}

QIcon save() {
    return painted([](QPainter& p) {
        p.setPen(QPen(QColor(30, 60, 120), 1));
        p.setBrush(QColor(60, 110, 190));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
        p.fillRect(QRectF(4, 2, 8, 5), QColor(235, 240, 250));
        p.fillRect(QRectF(4, 9.5, 8, 5), QColor(200, 210, 230));
        // A block in the body colour cuts a notch into the light upper label.
        p.fillRect(QRectF(9, 3, 2, 3), QColor(60, 110, 190));
    });
}

QIcon add() {
    return painted([](QPainter& p) {
        roundButton(p, QColor(30, 110, 200));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(8, 4), QPointF(8, 12));
        p.drawLine(QPointF(4, 8), QPointF(12, 8));
    });
}

QIcon application() {
    // Rendered at build time from the same drawing as the desktop's icon.
    QIcon icon;
    // Each file is registered with its own size, so QIcon can pick the file that matches a
    // requested size instead of scaling another.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/appicon/%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace icons
