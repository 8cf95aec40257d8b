#include "ridemap/gui/drawing_surface.h"
#include "ridemap/core/pixel_line.h"

#include "common/ioerror.h"
#include "common/textio.h"

#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

constexpr char kDefaultFace[] = "MS Sans Serif";

QString SystemFace(const std::string& face)
{
    if (face == "MS Sans Serif")
        return QStringLiteral("DejaVu Sans");
    if (face == "Arial")
        return QStringLiteral("Liberation Sans");
    return QString::fromStdString(face);
}

}  // namespace

QRgb ToQRgb(Colour colour)
{
    return qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QFont DrawingSurface::MakeFont(const std::string& face, int points, FontStyle style)
{
    QFont font(SystemFace(face));
    // Character height in pixels at 96 dpi, rounded as the points were meant.
    font.setPixelSize(std::max(1, (points * 96 + 36) / 72));
    font.setUnderline(style == FontStyle::Underline);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void DrawingSurface::ReplaceImage(const QImage& image)
{
    image_ = image.convertToFormat(QImage::Format_RGB32);
    pixels_ = nullptr;
}

void DrawingSurface::ReplaceWithClear(int width, int height)
{
    image_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    pixels_ = nullptr;
}

void DrawingSurface::LoadMap(const std::string& file)
{
    // Qt's reader gives no system reason, and would wait on a FIFO; the
    // shared open check does neither.
    ::close(OpenForReading(file));
    // Reading into the current image reuses its pixels when the size and
    // format agree, as they do on every click.
    QImageReader reader(QString::fromStdString(file));
    if (!reader.read(&image_))
        throw IoError(file, reader.errorString().toStdString());
    if (image_.format() != QImage::Format_RGB32)
        image_.convertTo(QImage::Format_RGB32);
    pixels_ = nullptr;
    ResetTools();
}

void DrawingSurface::BindPixels()
{
    if (image_.isNull()) {
        pixels_ = nullptr;
        width_ = height_ = 0;
        stride_ = 0;
        return;
    }
    // bits() detaches a shared picture: from here on this one is its own.
    pixels_ = reinterpret_cast<QRgb*>(image_.bits());
    stride_ = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    width_ = image_.width();
    height_ = image_.height();
}

void DrawingSurface::ResetTools()
{
    penColour_ = 0x000000;
    penRgb_ = ToQRgb(penColour_);
    penWidth_ = 1;
    brushColour_ = 0xFFFFFF;
    brushStyle_ = BrushStyle::Solid;
    fontFace_ = kDefaultFace;
    fontSize_ = 8;
    fontColour_ = 0x000000;
    fontStyle_ = FontStyle::None;
}

void DrawingSurface::SetPen(const PenChange& change)
{
    if (change.colour) {
        penColour_ = *change.colour;
        penRgb_ = ToQRgb(penColour_);
    }
    if (change.width)
        penWidth_ = std::max(1, *change.width);
}

void DrawingSurface::SetBrush(const BrushChange& change)
{
    if (change.colour)
        brushColour_ = *change.colour;
    if (change.style)
        brushStyle_ = *change.style;
}

void DrawingSurface::SetFont(const FontChange& change)
{
    if (change.face)
        fontFace_ = *change.face;
    if (change.size)
        fontSize_ = *change.size;
    if (change.colour)
        fontColour_ = *change.colour;
    if (change.style)
        fontStyle_ = *change.style;
}

Colour DrawingSurface::Pixel(int x, int y) const
{
    QRgb rgb = image_.pixel(x, y);
    return static_cast<Colour>(qRed(rgb)) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16);
}

void DrawingSurface::MoveTo(int x, int y)
{
    penX_ = x;
    penY_ = y;
}

namespace {

// Lines within this reach are drawn step by step as they are; a line with an
// end beyond it is first clipped, in floating point, to the surface and a
// margin for the pen, so that no difference overflows and no loop runs for
// billions of steps.
constexpr int kNearReach = 1 << 15;

bool Near(int v) { return v >= -kNearReach && v <= kNearReach; }

}  // namespace

// Bresenham's line, written straight into the image, without its end point.
inline void DrawingSurface::Segment(int x, int y)
{
    const QRgb rgb = penRgb_;
    int cx = penX_;
    int cy = penY_;
    penX_ = x;
    penY_ = y;
    if (!Near(cx) || !Near(cy) || !Near(x) || !Near(y)) {
        double x0 = cx, y0 = cy, x1 = x, y1 = y;
        const double margin = penWidth_ + 2;
        if (!ClipSegmentToBox(x0, y0, x1, y1, -margin, -margin, width_ + margin, height_ + margin))
            return;
        // Both ends now lie near the surface; a clipped end lies off it, so
        // leaving out the end point changes nothing visible.
        const int endX = static_cast<int>(std::lround(x1));
        const int endY = static_cast<int>(std::lround(y1));
        penX_ = static_cast<int>(std::lround(x0));
        penY_ = static_cast<int>(std::lround(y0));
        Segment(endX, endY);
        penX_ = x;
        penY_ = y;
        return;
    }
    // Held in locals: the pixels written could alias the members.
    const PenGrid<QRgb> grid = Grid();
    const int pen = penWidth_;
    StampLine(cx, cy, x, y, [&](int px, int py) { StampPen(grid, pen, px, py, [rgb](QRgb& pixel) { pixel = rgb; }); });
}

void DrawingSurface::LineTo(int x, int y)
{
    Writable();
    if (pixels_ == nullptr)
        return;
    Segment(x, y);
}

void DrawingSurface::Polyline(std::span<const CanvasPoint> points)
{
    if (points.empty())
        return;
    Writable();
    if (pixels_ == nullptr)
        return;
    MoveTo(points[0].x, points[0].y);
    // The viewer's pens: nearly every step of a route goes to a neighbouring
    // pixel and draws just the square at its start; the rest take the
    // general line.
    switch (penWidth_) {
    case 1:
        PolylineSteps<1>(points);
        break;
    case 2:
        PolylineSteps<2>(points);
        break;
    case 3:
        PolylineSteps<3>(points);
        break;
    default:
        for (size_t i = 1; i < points.size(); ++i)
            Segment(points[i].x, points[i].y);
        break;
    }
}

template <int Pen>
void DrawingSurface::PolylineSteps(std::span<const CanvasPoint> points)
{
    const PenGrid<QRgb> grid = Grid();
    const QRgb rgb = penRgb_;
    auto steps = [&](size_t first) {
        return StampNeighbourSteps<Pen>(points, first, grid, [rgb](QRgb& pixel) { pixel = rgb; });
    };
    for (size_t i = steps(1); i < points.size(); i = steps(i + 1)) {
        penX_ = points[i - 1].x;
        penY_ = points[i - 1].y;
        Segment(points[i].x, points[i].y);
    }
    penX_ = points.back().x;
    penY_ = points.back().y;
}

void DrawingSurface::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;
    Writable();
    if (pixels_ == nullptr)
        return;
    if (brushStyle_ == BrushStyle::Solid) {
        const QRgb fill = ToQRgb(brushColour_);
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                Plot(x, y, fill);
    }
    // The outline runs along the area's outermost pixels.
    const QRgb rgb = penRgb_;
    const int right = x2 - 1;
    const int bottom = y2 - 1;
    for (int x = x1; x <= right; ++x) {
        Stamp(x, y1, rgb);
        Stamp(x, bottom, rgb);
    }
    for (int y = y1; y <= bottom; ++y) {
        Stamp(x1, y, rgb);
        Stamp(right, y, rgb);
    }
}

void DrawingSurface::TextOut(int x, int y, const std::string& utf8)
{
    if (image_.isNull())
        return;
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const QFont font = MakeFont(fontFace_, fontSize_, fontStyle_);
    QPainter painter(&image_);
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    if (brushStyle_ == BrushStyle::Solid)
        painter.fillRect(x, y, metrics.horizontalAdvance(text), metrics.height(),
                         QColor(ToQRgb(brushColour_)));
    painter.setPen(QColor(ToQRgb(fontColour_)));
    painter.drawText(x, y + metrics.ascent(), text);
    painter.end();
    pixels_ = nullptr;
}

int DrawingSurface::TextWidth(const std::string& utf8) const
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Measured as TextOut draws: on the image, whose resolution the metrics follow.
    if (image_.isNull())
        return QFontMetrics(MakeFont(fontFace_, fontSize_, fontStyle_)).horizontalAdvance(text);
    return QFontMetrics(MakeFont(fontFace_, fontSize_, fontStyle_), &image_).horizontalAdvance(text);
}
