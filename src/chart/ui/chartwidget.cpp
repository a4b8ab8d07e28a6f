#include "chart/ui/chartwidget.h"

#include <QMouseEvent>

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void ChartWidget::mouseMoveEvent(QMouseEvent*) { emit mouseMoved(); }

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        emit menuRequested(event->globalPosition().toPoint());
}
