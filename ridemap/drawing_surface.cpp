#include "ridemap/drawing_surface.h"

#include "common/ioerror.h"
#include "common/textio.h"

#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

#include <cerrno>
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

void DrawingSurface::LoadMap(const std::string& file)
{
    // Qt's reader gives no system reason; a failed open does.
    std::string bytes = ReadFileBytes(file);
    QImage loaded;
    if (!loaded.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                             static_cast<int>(bytes.size())))
        throw IoError(file + ": not a readable bitmap");
    image_ = loaded.convertToFormat(QImage::Format_RGB32);
    ResetTools();
}

void DrawingSurface::ResetTools()
{
    penColour_ = 0x000000;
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
    if (change.colour)
        penColour_ = *change.colour;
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

void DrawingSurface::Plot(int x, int y, QRgb rgb)
{
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return;
    reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = rgb;
}

// A wide pen covers a square around each pixel of the line's centre.
void DrawingSurface::Stamp(int x, int y, QRgb rgb)
{
    if (penWidth_ == 1) {
        Plot(x, y, rgb);
        return;
    }
    const int from = -(penWidth_ - 1) / 2;
    const int to = from + penWidth_;
    for (int dy = from; dy < to; ++dy)
        for (int dx = from; dx < to; ++dx)
            Plot(x + dx, y + dy, rgb);
}

void DrawingSurface::MoveTo(int x, int y)
{
    penX_ = x;
    penY_ = y;
}

// Bresenham's line, written straight into the image: tens of thousands of
// short segments at start-up, each without its end point.
void DrawingSurface::LineTo(int x, int y)
{
    const QRgb rgb = ToQRgb(penColour_);
    int cx = penX_;
    int cy = penY_;
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    int error = dx + dy;
    while (cx != x || cy != y) {
        Stamp(cx, cy, rgb);
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            cx += sx;
        }
        if (twice <= dx) {
            error += dx;
            cy += sy;
        }
    }
    penX_ = x;
    penY_ = y;
}

void DrawingSurface::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;
    if (brushStyle_ == BrushStyle::Solid) {
        const QRgb fill = ToQRgb(brushColour_);
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                Plot(x, y, fill);
    }
    // The outline runs along the area's outermost pixels.
    const QRgb rgb = ToQRgb(penColour_);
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
}
