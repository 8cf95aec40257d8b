#include "ridemap/gui/density_picture.h"

#include "ridemap/gui/drawing_surface.h"

#include <QFontMetrics>
#include <QPainter>

#include <array>

namespace {

constexpr int kLegendWidth = 190;
constexpr int kLegendHeight = 58;
constexpr int kMargin = 10;
// The bottom strip of the window (hint and buttons) covers the map's last rows.
constexpr int kBottomFree = 776;
constexpr int kBarLeft = 12;
constexpr int kBarWidth = 166;
constexpr int kBarTop = 22;
constexpr int kBarHeight = 12;

constexpr char kLegendTitle[] = "Маршрутов через точку";

}  // namespace

QSize DensityLegendSize() { return {kLegendWidth, kLegendHeight}; }

void DrawDensityLegend(QPainter& painter, const QRect& area, const DensityScale& scale)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(Qt::black));
    painter.setBrush(QColor(Qt::white));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.setFont(DrawingSurface::MakeFont("MS Sans Serif", 8, FontStyle::None));
    const QFontMetrics metrics = painter.fontMetrics();
    painter.drawText(area.left() + kBarLeft, area.top() + 4 + metrics.ascent(), QString::fromUtf8(kLegendTitle));

    const int barLeft = area.left() + kBarLeft;
    const int barTop = area.top() + kBarTop;
    for (int i = 0; i < kBarWidth; ++i) {
        const QRgb rgb = ToQRgb(DensityPaletteColour(static_cast<double>(i) / (kBarWidth - 1)));
        painter.fillRect(barLeft + i, barTop, 1, kBarHeight, QColor(rgb));
    }
    painter.setPen(QColor(Qt::black));
    for (uint32_t count : scale.LegendCounts()) {
        const int x = barLeft + static_cast<int>(std::lround(scale.Position(count) * (kBarWidth - 1)));
        painter.drawLine(x, barTop + kBarHeight, x, barTop + kBarHeight + 3);
        const QString label = QString::number(count);
        const int width = metrics.horizontalAdvance(label);
        const int left = std::clamp(x - width / 2, area.left() + 3, area.right() - 2 - width);
        painter.drawText(left, barTop + kBarHeight + 4 + metrics.ascent(), label);
    }
    painter.restore();
}

QRect DensityLegendArea(const RouteDensity& density)
{
    const int right = std::max(kLegendWidth, density.Width() - kMargin) - kLegendWidth;
    const int bottom = std::max(kLegendHeight, std::min(density.Height(), kBottomFree) - kMargin) - kLegendHeight;
    const std::array<QRect, 3> corners = {QRect(right, kMargin, kLegendWidth, kLegendHeight),
                                          QRect(right, bottom, kLegendWidth, kLegendHeight),
                                          QRect(kMargin, bottom, kLegendWidth, kLegendHeight)};
    QRect best = corners[0];
    long fewest = -1;
    for (const QRect& corner : corners) {
        long covered = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y)
            for (int x = corner.left(); x <= corner.right(); ++x)
                covered += density.At(x, y) != 0;
        if (fewest < 0 || covered < fewest) {
            fewest = covered;
            best = corner;
        }
    }
    return best;
}

QImage DensityPicture(const QImage& map, const RouteDensity& density)
{
    QImage picture = map.convertToFormat(QImage::Format_RGB32);
    const uint32_t maxCount = density.MaxCount();
    const DensityScale scale(maxCount);
    // One colour per count up to a size worth a table; beyond it, each pixel.
    std::vector<QRgb> colours(std::min<uint32_t>(maxCount, 65536) + 1);
    for (uint32_t c = 1; c < colours.size(); ++c)
        colours[c] = ToQRgb(scale.ColourOf(c));
    for (int y = 0; y < picture.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t count = density.At(x, y);
            if (count == 0)
                row[x] = DensityFaded(row[x]);
            else
                row[x] = count < colours.size() ? colours[count] : ToQRgb(scale.ColourOf(count));
        }
    }
    if (maxCount > 0) {
        QPainter painter(&picture);
        DrawDensityLegend(painter, DensityLegendArea(density), scale);
    }
    return picture;
}
