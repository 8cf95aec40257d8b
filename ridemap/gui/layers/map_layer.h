#pragma once
// A layer of a closer view's map: paints its part of a view into a painter
// that draws in window pixels, (0, 0) at the window's top-left, and asks
// for the next paint through changed() when it has more to show.
#include "ridemap/core/map_viewport.h"

#include <QObject>
#include <QRegion>

class QPainter;

class MapLayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Returns whether the layer's picture of the view was whole.
    virtual bool Paint(QPainter& painter, const MapViewport& view) = 0;
    // Whether nothing is being drawn or waited for.
    virtual bool Idle() const { return true; }

signals:
    void changed();
};
