#include "ridemap/gui/map_view.h"

#include "ridemap/gui/map_scene.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

// Where no map is: beside the default view's picture in a larger window.
const QColor kBesideMap(0xF0, 0xF0, 0xF0);

}  // namespace

MapView::MapView(const DrawingSurface& surface, MapScene& scene, QWidget* parent)
    : QWidget(parent), surface_(surface), scene_(scene)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage& picture = surface_.Image();
    if (devicePixelRatioF() != scene_.PixelRatio())
        emit pixelRatioChanged(devicePixelRatioF());
    if (!scene_.DrawsMap()) {
        if (!picture.isNull())
            painter.drawImage(0, 0, picture);
        const QRegion beside = QRegion(rect()) - QRegion(picture.rect());
        for (const QRect& part : beside)
            painter.fillRect(part, kBesideMap);
    } else {
        painter.fillRect(rect(), kBesideMap);
        scene_.Paint(painter, size());
        if (!picture.isNull())
            painter.drawImage(0, 0, picture);
    }
    if (marks_)
        marks_(painter, scene_.DrawsMap() ? scene_.MapToWindow() : QTransform());
    if (overlay_)
        overlay_->Paint(painter, scene_.DrawsMap() ? scene_.MapToWindow() : QTransform());
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        if (!dragging_ && (std::abs(at.x() - pressAt_.x()) >= kDragThreshold
                           || std::abs(at.y() - pressAt_.y()) >= kDragThreshold)) {
            dragging_ = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (dragging_) {
            emit dragged(at - lastAt_);
            lastAt_ = at;
            return;
        }
    }
    if (overlay_ && overlay_->MouseAt(at.toPoint()))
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
    dragging_ = false;
    pressAt_ = lastAt_ = event->position();
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        unsetCursor();
        return;
    }
    clickModifiers_ = event->modifiers();
    if (rect().contains(event->position().toPoint()))
        emit clicked(event->position().toPoint());
}
