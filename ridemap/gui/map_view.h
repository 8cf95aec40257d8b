#pragma once
// The widget that shows the map: the drawing surface, with the profile's
// read-out painted over it. In the default view a map pixel is the window
// pixel at the same place and the surface holds the whole picture; in any
// other the scene draws the map and the surface holds only what lies over
// it (the panels). It reports a click (a left press and release that moved
// less than a few pixels) at its window position, a drag by how far the
// pointer moved, and the wheel; what lies there, a list row or a place of
// the map, is for the window to tell.
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/profile_overlay.h"

#include <QPoint>
#include <QTransform>
#include <QWidget>

#include <functional>

class MapScene;

class MapView : public QWidget {
    Q_OBJECT
public:
    // A press that moves at least this far (in window pixels, along either
    // axis) drags the map instead of clicking.
    static constexpr int kDragThreshold = 4;

    MapView(const DrawingSurface& surface, MapScene& scene, QWidget* parent);
    // Painted over the surface; followed with the mouse while it is shown.
    void SetOverlay(ProfileOverlay* overlay) { overlay_ = overlay; }
    // Marks painted over the surface before the overlay, with the transform
    // from map pixels (whole numbers at centres) to the window.
    void SetMarks(std::function<void(QPainter&, const QTransform&)> paint) { marks_ = std::move(paint); }
    // The keyboard modifiers of the click last reported.
    Qt::KeyboardModifiers ClickModifiers() const { return clickModifiers_; }

signals:
    void clicked(QPoint position);
    void dragged(QPointF by);
    void wheeled(QWheelEvent* event);
    // The screen's device pixel ratio is not the one the map is drawn for.
    void pixelRatioChanged(double ratio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const DrawingSurface& surface_;
    MapScene& scene_;
    ProfileOverlay* overlay_ = nullptr;
    std::function<void(QPainter&, const QTransform&)> marks_;
    Qt::KeyboardModifiers clickModifiers_;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressAt_;
    QPointF lastAt_;
};
