#pragma once
// A layer drawn in tiles on worker threads (see MapTiles) from an immutable
// snapshot of what it shows. Each new snapshot is a new content generation;
// the older generation's tiles stand in until their replacements arrive.
#include "ridemap/gui/layers/map_layer.h"
#include "ridemap/gui/map_tiles.h"

class TileLayer : public MapLayer {
    Q_OBJECT
public:
    explicit TileLayer(QObject* parent = nullptr);
    // The workers stop first (MapTiles' destructor), whatever else the
    // subclass holds.
    ~TileLayer() override = default;

    bool Paint(QPainter& painter, const MapViewport& view) override;
    bool Idle() const override { return tiles_.Idle(); }
    void SetPixelRatio(double ratio) { tiles_.SetPixelRatio(ratio); }
    double PixelRatio() const { return tiles_.PixelRatio(); }
    MapTiles& Tiles() { return tiles_; }
    const MapTiles& Tiles() const { return tiles_; }

    // Part of the content changed: the tiles for which `changed` holds
    // (see MapTiles::Refresh) are drawn again.
    void Refresh(const std::function<bool(const QRectF& mapRect, double scale)>& changed)
    {
        tiles_.Refresh(changed);
        emit this->changed();
    }

protected:
    // A new content: its renderer holds the snapshot it draws.
    void SetContent(TileRenderer renderer, int variants = 1, std::vector<QRgb> colours = {});
    // Which of the content's variants the paints show.
    void SetVariant(int variant) { variant_ = variant; }
    // Whether the layer draws anything in this view.
    virtual bool Shows(const MapViewport&) const { return true; }

private:
    MapTiles tiles_;
    uint64_t generation_ = 0;
    int variant_ = 0;
};
