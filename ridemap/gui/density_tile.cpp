#include "ridemap/gui/density_tile.h"

#include "ridemap/core/pen_stamp.h"
#include "ridemap/core/pixel_line.h"
#include "ridemap/gui/density_picture.h"
#include "ridemap/gui/drawing_surface.h"

#include <algorithm>
#include <cmath>

std::vector<uint32_t> CountDensityTile(const RouteLines& lines, std::span<const LineRun> runs,
                                       const QTransform& mapToTile, int width, int height, int penWidth)
{
    // Each pixel keeps its count and the route that counted there last.
    struct Cell {
        uint32_t count = 0;
        uint32_t lastRoute = 0;
    };
    std::vector<Cell> cells(static_cast<size_t>(width) * static_cast<size_t>(height));
    const PenGrid<Cell> grid{cells.data(), width, width, height};
    const double margin = penWidth + 1;
    uint32_t route = 0;
    const auto stamp = [&](int x, int y) {
        StampPen(grid, penWidth, x, y, [route](Cell& cell) {
            if (cell.lastRoute != route) {
                cell.lastRoute = route;
                ++cell.count;
            }
        });
    };
    const auto pointAt = [&](uint32_t i) {
        return mapToTile.map(QPointF(lines.xy[2 * size_t{i}], lines.xy[2 * size_t{i} + 1]));
    };
    for (const LineRun& run : runs) {
        route = run.route + 1;
        if (run.count == 1) {
            const QPointF p = pointAt(run.first);
            if (p.x() > -margin && p.y() > -margin && p.x() < width + margin && p.y() < height + margin)
                stamp(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
            continue;
        }
        for (uint32_t i = run.first; i + 1 < run.first + run.count; ++i) {
            const QPointF a = pointAt(i), b = pointAt(i + 1);
            double x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y();
            if (!ClipSegmentToBox(x0, y0, x1, y1, -margin, -margin, width + margin, height + margin))
                continue;
            const int ex = static_cast<int>(std::floor(x1)), ey = static_cast<int>(std::floor(y1));
            StampLine(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), ex, ey, stamp);
            // The end pixel, which the next segment starts from or which ends the run.
            stamp(ex, ey);
        }
    }
    std::vector<uint32_t> counts(cells.size());
    for (size_t i = 0; i < cells.size(); ++i)
        counts[i] = cells[i].count;
    return counts;
}

QImage DensityTilePicture(const QImage& region, std::span<const uint32_t> counts, const DensityScale& scale)
{
    QImage picture = region.convertToFormat(QImage::Format_RGB32);
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uint32_t count = counts[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            row[x] = count == 0 ? DensityFaded(row[x]) : ToQRgb(scale.ColourOf(std::min(count, scale.MaxCount())));
        }
    }
    return picture;
}
