#include "ridemap/gui/layers/overlay.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/scale_bar.h"
#include "ridemap/gui/density_picture.h"
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/layers/ride_drawing.h"
#include "ridemap/gui/map_tiles.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <span>

namespace {

// The selected and listed routes' pen, as in the default view.
constexpr int kHighlightPenWidth = 3;

}  // namespace

void MapOverlay::PaintHighlights(QPainter& painter, const MapViewport& view, double ratio,
                                 const LineIndex* lines, const LineLevels* levels) const
{
    if (lines == nullptr || highlights_.empty())
        return;
    const QTransform toWindow = QTransform::fromTranslate(0.5, 0.5) * MapTiles::MapToWindow(view, ratio);
    const QRectF mapArea = MapTiles::MapToWindow(view, ratio).mapRect(RideLinesClip(view.Zoom() * ratio));
    const QRectF visible = QRectF(0, 0, view.WindowWidth(), view.WindowHeight()).intersected(mapArea);
    if (visible.isEmpty())
        return;
    const RouteLines& points = lines->Lines();
    std::vector<uint8_t> mask(points.RouteCount(), 0);
    std::vector<uint32_t> entries;
    size_t ownPoints = 0;
    for (const auto& [entry, colour] : highlights_) {
        if (entry >= mask.size() || mask[entry])
            continue;
        mask[entry] = 1;
        entries.push_back(entry);
        ownPoints += points.firstPoint[entry + 1] - points.firstPoint[entry];
    }
    std::sort(entries.begin(), entries.end());
    const double zoom = view.Zoom();
    const QRectF shownMap(view.Origin().x, view.Origin().y, view.WindowWidth() / zoom, view.WindowHeight() / zoom);
    // The highlighted routes' own points where they are fewer than what the
    // grid holds in view (a few rides in the busy city), else the grid's,
    // from the level of detail for the scale where there is one.
    const double margin = (kHighlightPenWidth + 1) / zoom;
    const double x0 = shownMap.left() - 0.5 - margin, y0 = shownMap.top() - 0.5 - margin;
    const double x1 = shownMap.right() - 0.5 + margin, y1 = shownMap.bottom() - 0.5 + margin;
    const bool own = ownPoints < lines->EntriesIn(x0, y0, x1, y1);
    const std::optional<LinesInArea> inView =
        own ? std::nullopt : std::make_optional<LinesInArea>(*lines, levels, zoom * ratio, shownMap, margin, mask);
    const std::vector<LineRun> ownRuns = own ? lines->RunsOf(entries, x0, y0, x1, y1) : std::vector<LineRun>{};
    const RouteLines& drawnLines = own ? points : inView->Lines();
    const double spacing = own ? 0.5 / (zoom * ratio) : inView->Spacing(zoom * ratio);
    std::map<uint32_t, std::vector<LineRun>> runsOf;
    for (const LineRun& run : own ? std::span<const LineRun>(ownRuns) : inView->Runs())
        runsOf[run.route].push_back(run);
    painter.save();
    painter.setClipRect(visible);
    painter.setTransform(toWindow, true);
    painter.setRenderHint(QPainter::Antialiasing, zoom * ratio > 1);
    for (const auto& [entry, colour] : highlights_) {
        auto found = runsOf.find(entry);
        if (found == runsOf.end())
            continue;
        painter.setPen(QPen(QColor(ToQRgb(colour)), kHighlightPenWidth / zoom, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        DrawRuns(painter, drawnLines, found->second, spacing);
    }
    painter.restore();
}

void MapOverlay::PaintScaleBar(QPainter& painter, const MapViewport& view, int windowHeight)
{
    const MapPoint centre = view.Centre();
    const ScaleBar bar = ChooseScaleBar(view.Zoom(), 120, std::clamp(centre.y, 0.0, 808.0));
    const int left = 16;
    const int baseline = windowHeight - 36;
    const int length = static_cast<int>(std::lround(bar.pixels));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(DrawingSurface::MakeFont("MS Sans Serif", 8, FontStyle::None));
    const QString text = QString::fromStdString(bar.text);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    const QRect box(left - 4, baseline - 20, std::max(length, textWidth) + 9, 26);
    painter.fillRect(box, QColor(255, 255, 255, 200));
    painter.setPen(Qt::black);
    painter.drawText(QRect(left, baseline - 19, box.width(), 14), Qt::AlignLeft | Qt::AlignTop, text);
    painter.fillRect(QRect(left, baseline, length, 2), Qt::black);
    painter.fillRect(QRect(left, baseline - 4, 1, 6), Qt::black);
    painter.fillRect(QRect(left + length - 1, baseline - 4, 1, 6), Qt::black);
    painter.restore();
}

void MapOverlay::PaintDensityLegend(QPainter& painter, QSize window, uint32_t densityMax)
{
    if (densityMax == 0)
        return;
    const QSize size = DensityLegendSize();
    const QRect area(QPoint(std::max(0, window.width() - 10 - size.width()),
                            std::max(0, window.height() - 36 - size.height())),
                     size);
    DrawDensityLegend(painter, area, DensityScale(densityMax));
}
