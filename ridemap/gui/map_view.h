#pragma once
// The widget that shows the map: the drawing surface, with the profile's
// read-out painted over it. It owns the mapping between map pixels and
// window positions, which at zoom 1 is the identity: a map pixel is the
// window pixel at the same place. It reports a click (a left press and
// release inside it) at its window position; what lies there, a list row or
// a map pixel, is for the window to tell.
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/profile_overlay.h"

#include <QPoint>
#include <QWidget>

class MapView : public QWidget {
    Q_OBJECT
public:
    MapView(const DrawingSurface& surface, QWidget* parent);
    // Painted over the surface; followed with the mouse while it is shown.
    void SetOverlay(ProfileOverlay* overlay) { overlay_ = overlay; }

    // The map pixel under a window position, and the window position of a
    // map pixel.
    QPoint MapPixelAt(QPoint window) const { return window; }
    QPoint WindowPositionOf(QPoint mapPixel) const { return mapPixel; }

signals:
    void clicked(QPoint position);
    void wheeled(QWheelEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const DrawingSurface& surface_;
    ProfileOverlay* overlay_ = nullptr;
    bool pressed_ = false;
};
