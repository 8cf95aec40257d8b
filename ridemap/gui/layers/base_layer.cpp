#include "ridemap/gui/layers/base_layer.h"

#include "ridemap/core/map_viewport.h"

#include <QPainter>

BaseLayer::BaseLayer(QObject* parent) : TileLayer(parent)
{
    Tiles().SetBudgetBytes(qint64{64} << 20);
}

void BaseLayer::PaintGround(QPainter& painter, const TileRequest& request, const RegionContent& region)
{
    // Nothing beyond the bitmap, as in the default view, where the window
    // ends there.
    painter.setClipRect(QRectF(0, 0, kBitmapWidth, kBitmapHeight), Qt::IntersectClip);
    const QRectF area = request.mapRect;
    if (request.scale > 1 && region.vectors) {
        painter.save();
        region.vectors(painter, request, false);
        painter.restore();
    } else if (!region.bitmap.isNull()) {
        const QRectF source = area.intersected(QRectF(region.bitmap.rect()));
        painter.fillRect(area, QColor::fromRgb(kOutsideMap));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, request.zoom < 1);
        painter.drawImage(source, region.bitmap, source);
    }
}

TileRenderer BaseLayer::RegionGround(std::shared_ptr<const RegionContent> region)
{
    return [region = std::move(region)](QPainter& painter, const TileRequest& request) {
        PaintGround(painter, request, *region);
    };
}

TownsLayer::TownsLayer(QObject* parent) : TileLayer(parent)
{
    Tiles().SetBudgetBytes(qint64{32} << 20);
}

void TownsLayer::SetRegion(std::shared_ptr<const RegionContent> region)
{
    hasVectors_ = region && region->vectors;
    if (!hasVectors_)
        return;
    SetContent([region = std::move(region)](QPainter& painter, const TileRequest& request) {
        if (request.scale <= 1)
            return;
        painter.setClipRect(QRectF(0, 0, kBitmapWidth, kBitmapHeight));
        region->vectors(painter, request, true);
    });
}

bool TownsLayer::Shows(const MapViewport& view) const
{
    return hasVectors_ && view.Zoom() * PixelRatio() > 1;
}
