#pragma once
// The map image that the viewer draws on: the region bitmap, loaded into a
// QImage, with the pen, brush, font and current position of the canvas.
#include "ridemap/canvas.h"

#include <QFont>
#include <QImage>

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
    void Rectangle(int x1, int y1, int x2, int y2) override;
    void TextOut(int x, int y, const std::string& utf8) override;

    const QImage& Image() const { return image_; }
    // The pixel at (x, y) as 0x00BBGGRR.
    Colour Pixel(int x, int y) const;

    // The font that a face, size in points and style stand for on this
    // system: "MS Sans Serif" and "Arial" map to faces Debian ships, and
    // points count at 96 pixels per inch whatever the screen.
    static QFont MakeFont(const std::string& face, int points, FontStyle style);

private:
    void ResetTools();
    void Plot(int x, int y, QRgb rgb);
    void Stamp(int x, int y, QRgb rgb);

    QImage image_;
    Colour penColour_ = 0;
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
