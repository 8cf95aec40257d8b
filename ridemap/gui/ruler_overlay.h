#pragma once
// The ruler over the map, and the pointer's place: a transparent layer on
// the map view that, while the ruler is on, draws the clicked points joined
// by their legs, each leg's length at its middle, the total at the last
// point and a dashed leg on to the pointer. Points are kept in map pixels,
// so they stay on their places as the view zooms and pans. It also watches
// the pointer over the view and reports where it is, where it leaves, and
// a right-button press; hidden while the ruler is off, it adds nothing to
// the picture.
#include "ridemap/core/map_viewport.h"

#include <QTransform>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class RulerOverlay : public QWidget {
    Q_OBJECT
public:
    // mapToWindow gives the current view's transform from map pixels (whole
    // numbers at pixel centres) to the view's coordinates.
    RulerOverlay(QWidget* view, std::function<QTransform()> mapToWindow);

    bool Active() const { return active_; }
    void Start();
    // Off, its points forgotten.
    void End();
    // A point at the view's pixel, as a click there names it.
    void AddAt(QPoint windowPixel);
    // The map point under a view pixel.
    MapPoint MapPointAt(QPointF windowPixel) const;

    const std::vector<MapPoint>& Points() const { return points_; }
    // Each leg between the points, and their sum, in metres.
    const std::vector<double>& Legs() const { return legs_; }
    double TotalMetres() const;

signals:
    void pointerMoved(QPointF windowPixel);
    void pointerLeft();
    void rightPressed(QPoint windowPixel);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* view_;
    std::function<QTransform()> mapToWindow_;
    bool active_ = false;
    std::vector<MapPoint> points_;
    std::vector<double> legs_;
    std::optional<MapPoint> pointer_;
};
