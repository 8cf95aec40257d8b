#include "ridemap/gui/layers/tile_layer.h"

TileLayer::TileLayer(QObject* parent) : MapLayer(parent), tiles_([](QPainter&, const TileRequest&) {})
{
    tiles_.SetKeepCoarseLevel(true);
    connect(&tiles_, &MapTiles::tilesReady, this, &MapLayer::changed);
}

bool TileLayer::Paint(QPainter& painter, const MapViewport& view)
{
    if (!Shows(view))
        return true;
    return tiles_.Paint(painter, view, variant_);
}

void TileLayer::SetContent(TileRenderer renderer, int variants, std::vector<QRgb> colours)
{
    tiles_.SetContent(++generation_, std::move(renderer), variants, std::move(colours));
    emit changed();
}
