#pragma once
// The base map under the rides: today the region (its bitmap, or beyond
// zoom 1 its vectors), tomorrow any tile source. Its content generation
// changes only when the source does. The region's town names are a base
// layer of their own drawn over the rides.
#include "ridemap/gui/layers/tile_layer.h"

#include <QImage>

#include <functional>
#include <memory>

// Draws the region's vectors over a tile (see RegionPainter), the ground or
// (over the routes) the town names.
using RegionTileRenderer = std::function<void(QPainter& painter, const TileRequest& request, bool towns)>;

// The region as the layers draw it: the bitmap, and its vectors once read.
struct RegionContent {
    QImage bitmap;
    RegionTileRenderer vectors;
};

// Outside the bitmap, within a tile.
constexpr QRgb kOutsideMap = 0xFFF0F0F0;

class BaseLayer : public TileLayer {
    Q_OBJECT
public:
    explicit BaseLayer(QObject* parent = nullptr);
    // What the layer draws: a renderer holding its own immutable source.
    void SetSource(TileRenderer renderer) { SetContent(std::move(renderer)); }

    // The region's ground: the bitmap where a map pixel takes at most a
    // device pixel (or without vectors), else the vectors.
    static TileRenderer RegionGround(std::shared_ptr<const RegionContent> region);
    // Into a tile painter, as RegionGround draws it.
    static void PaintGround(QPainter& painter, const TileRequest& request, const RegionContent& region);
};

// The town names over the rides, where a map pixel takes more than a device
// pixel and the vectors are read.
class TownsLayer : public TileLayer {
    Q_OBJECT
public:
    explicit TownsLayer(QObject* parent = nullptr);
    void SetRegion(std::shared_ptr<const RegionContent> region);

protected:
    bool Shows(const MapViewport& view) const override;

private:
    bool hasVectors_ = false;
};
