#pragma once
// The region map drawn from its vectors into the zoomed map's tiles, in the
// bitmap's colours and projection, so that zooming in from the bitmap looks
// continuous; town names from zoom 2 on.
#include "ridemap/core/region_vectors.h"
#include "ridemap/gui/map_tiles.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;
class QPainterPath;

class RegionPainter {
public:
    // Town names and their dots appear from this zoom on.
    static constexpr double kTownZoom = 2;
    // On-screen sizes in window pixels, whatever the zoom.
    static constexpr double kLineWidth = 1;
    static constexpr int kTownFontPixels = 12;

    // Prepares the layers for drawing; needs a QGuiApplication (for the
    // town names' metrics).
    explicit RegionPainter(RegionVectors region);
    // The prepared layers point into the vectors.
    RegionPainter(const RegionPainter&) = delete;
    RegionPainter& operator=(const RegionPainter&) = delete;
    RegionPainter(RegionPainter&&) = default;
    RegionPainter& operator=(RegionPainter&&) = default;

    // Draws the map part of the request into a tile whose painter maps map
    // pixels to device pixels (a TileRenderer). The map area comes out
    // opaque, the strip under it in the bitmap's colours, and what lies
    // beyond the bitmap is left as it was. Safe to call from several
    // threads at once.
    void Paint(QPainter& painter, const TileRequest& request) const;
    // The same in two passes, so that what goes between them (the routes)
    // leaves the town names readable: all but the towns, then the towns.
    void PaintGround(QPainter& painter, const TileRequest& request) const;
    void PaintTowns(QPainter& painter, const TileRequest& request) const;

    const RegionVectors& Vectors() const { return region_; }

private:
    // A stretch of one part: a whole ring of an area, or up to a few dozen
    // points of a line, with the box around its points.
    struct Stretch {
        QRectF box;
        uint32_t part;
        uint32_t first;
        uint32_t last;  // the last point, shared with the next stretch of the part
    };
    struct Layer {
        const RegionLayer* source = nullptr;
        QColor fill;
        QColor stroke;
        std::vector<double> dash;  // window pixels, on and off in turn
        int onlyOver = -1;         // index of the layer whose area bounds the lines
        std::vector<Stretch> stretches;
        std::vector<double> along;  // dashed lines: map pixels from the part's start
    };
    struct Town {
        QPointF at;  // map pixels, pixel corners at whole numbers
        QString name;
    };
    // A name placed at one zoom step: its box in window pixels relative to
    // the town's point.
    struct PlacedName {
        int town;
        QRectF box;
    };

    QPainterPath AreaWithin(const Layer& layer, const QRectF& area) const;
    void DrawLines(QPainter& painter, const Layer& layer, const QRectF& area, const TileRequest& request) const;
    void DrawTowns(QPainter& painter, const TileRequest& request) const;
    void PlaceNames();

    RegionVectors region_;
    std::vector<Layer> layers_;
    QColor background_;
    std::vector<Town> towns_;
    // Per zoom step from kTownZoom's up to the largest.
    int firstNameStep_ = 0;
    std::vector<std::vector<PlacedName>> names_;
};
