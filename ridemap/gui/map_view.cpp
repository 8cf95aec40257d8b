#include "ridemap/gui/map_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

MapView::MapView(const DrawingSurface& surface, QWidget* parent) : QWidget(parent), surface_(surface) {}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!surface_.Image().isNull())
        painter.drawImage(0, 0, surface_.Image());
    if (overlay_)
        overlay_->Paint(painter);
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    if (overlay_ && overlay_->MouseAt(event->position().toPoint()))
        update();
}

void MapView::leaveEvent(QEvent*)
{
    if (overlay_ && overlay_->MouseLeft())
        update();
}

// The wheel belongs to whatever lies under the pointer: the window decides.
void MapView::wheelEvent(QWheelEvent* event)
{
    event->ignore();
    emit wheeled(event);
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    if (rect().contains(event->position().toPoint()))
        emit clicked(event->position().toPoint());
}
