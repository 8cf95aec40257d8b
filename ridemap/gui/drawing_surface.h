#pragma once
// The map image that the viewer draws on: the region bitmap, loaded into a
// QImage, with the pen, brush, font and current position of the canvas.
#include "ridemap/core/canvas.h"
#include "ridemap/core/pen_stamp.h"

#include <QFont>
#include <QImage>

// The image's pixels, bound for writing. A copy of the surface shares the
// image with the original, so copying unbinds both sides: each binds (and so
// detaches its image) before it writes again.
class BoundPixels {
public:
    BoundPixels() = default;
    BoundPixels(const BoundPixels& other) { other.pixels_ = nullptr; }
    BoundPixels& operator=(const BoundPixels& other)
    {
        pixels_ = nullptr;
        other.pixels_ = nullptr;
        return *this;
    }
    BoundPixels& operator=(QRgb* pixels)
    {
        pixels_ = pixels;
        return *this;
    }
    operator QRgb*() const { return pixels_; }

private:
    mutable QRgb* pixels_ = nullptr;
};

// A copy shares the picture until either side draws, and keeps the tools:
// restoring it gives exactly the state it was taken in.
class DrawingSurface : public Canvas {
public:

    // Throws IoError when the bitmap cannot be read.
    void LoadMap(const std::string& file) override;
    void SetPen(const PenChange& change) override;
    void SetBrush(const BrushChange& change) override;
    void SetFont(const FontChange& change) override;
    std::string FontFace() const override { return fontFace_; }
    BrushStyle CurrentBrushStyle() const override { return brushStyle_; }

    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Polyline(std::span<const CanvasPoint> points) override;
    void Rectangle(int x1, int y1, int x2, int y2) override;
    void TextOut(int x, int y, const std::string& utf8) override;
    int TextWidth(const std::string& utf8) const override;

    const QImage& Image() const { return image_; }
    // Puts a whole new picture in place of the content; the tools stay.
    void ReplaceImage(const QImage& image);
    // A transparent picture of that size in place of the content, the tools
    // kept: what is drawn on it goes over a closer view's map.
    void ReplaceWithClear(int width, int height);
    // The pixel at (x, y) as 0x00BBGGRR.
    Colour Pixel(int x, int y) const;

    // The font that a face, size in points and style stand for on this
    // system: "MS Sans Serif" and "Arial" map to faces Debian ships, and
    // points count at 96 pixels per inch whatever the screen.
    static QFont MakeFont(const std::string& face, int points, FontStyle style);

private:
    void ResetTools();
    void BindPixels();
    // The pixels for writing, bound on the first drawing after the picture
    // was loaded, copied or painted with QPainter.
    void Writable()
    {
        if (pixels_ == nullptr)
            BindPixels();
    }
    void Plot(int x, int y, QRgb rgb)
    {
        if (x >= 0 && y >= 0 && x < width_ && y < height_)
            pixels_[static_cast<qsizetype>(y) * stride_ + x] = rgb;
    }
    PenGrid<QRgb> Grid() const { return {pixels_, stride_, width_, height_}; }
    void Stamp(int x, int y, QRgb rgb)
    {
        StampPen(Grid(), penWidth_, x, y, [rgb](QRgb& pixel) { pixel = rgb; });
    }
    void Segment(int x, int y);
    // A polyline with a pen Pen pixels wide, from the pen at points[0].
    template <int Pen>
    void PolylineSteps(std::span<const CanvasPoint> points);

    QImage image_;
    // The image's pixels, written directly: start-up draws hundreds of
    // thousands of short segments. Unbound whenever the image may move or
    // be shared (loading, copying, painting with QPainter).
    BoundPixels pixels_;
    qsizetype stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    Colour penColour_ = 0;
    QRgb penRgb_ = 0xFF000000;
    int penWidth_ = 1;
    Colour brushColour_ = 0xFFFFFF;
    BrushStyle brushStyle_ = BrushStyle::Solid;
    std::string fontFace_ = "MS Sans Serif";
    int fontSize_ = 8;
    Colour fontColour_ = 0;
    FontStyle fontStyle_ = FontStyle::None;
    int penX_ = 0;
    int penY_ = 0;
};

QRgb ToQRgb(Colour colour);
