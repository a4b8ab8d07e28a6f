#pragma once

#include <QPoint>
#include <QWidget>

// The history chart. (Placeholder face until the chart lands: it only keeps
// the signals the main window listens to.)
class ChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartWidget(QWidget* parent = nullptr);

signals:
    void mouseMoved();
    // A right click without dragging: the chart menu should open here.
    void menuRequested(const QPoint& globalPos);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
