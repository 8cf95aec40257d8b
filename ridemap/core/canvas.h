#pragma once
// The drawing operations that the viewer's logic draws with. The window
// implements them over its map image; tests may record them instead.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// 0x00BBGGRR, red in the low byte.
using Colour = uint32_t;

enum class BrushStyle { Solid, Clear };
enum class FontStyle { None, Underline };

struct CanvasPoint {
    int x;
    int y;
};

struct PenChange {
    std::optional<Colour> colour = std::nullopt;
    std::optional<int> width = std::nullopt;
};

struct BrushChange {
    std::optional<Colour> colour = std::nullopt;
    std::optional<BrushStyle> style = std::nullopt;
};

struct FontChange {
    std::optional<std::string> face = std::nullopt;  // UTF-8
    std::optional<int> size = std::nullopt;          // points
    std::optional<Colour> colour = std::nullopt;
    std::optional<FontStyle> style = std::nullopt;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    // Replaces everything by the bitmap file and resets pen, brush and font.
    virtual void LoadMap(const std::string& file) = 0;
    // Each changes only the properties given.
    virtual void SetPen(const PenChange& change) = 0;
    virtual void SetBrush(const BrushChange& change) = 0;
    virtual void SetFont(const FontChange& change) = 0;
    virtual std::string FontFace() const = 0;
    virtual BrushStyle CurrentBrushStyle() const = 0;

    virtual void MoveTo(int x, int y) = 0;
    // The end point itself is not drawn.
    virtual void LineTo(int x, int y) = 0;
    // MoveTo the first point, then LineTo each further one; a canvas may do
    // it in one go.
    virtual void Polyline(std::span<const CanvasPoint> points)
    {
        if (points.empty())
            return;
        MoveTo(points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i)
            LineTo(points[i].x, points[i].y);
    }
    // Fills columns x1..x2-1 and rows y1..y2-1, outlined with the pen.
    virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
    // Top-left at (x, y); a solid brush fills the text's background.
    virtual void TextOut(int x, int y, const std::string& utf8) = 0;
    // How wide TextOut would draw the text in the current font; a canvas
    // that cannot tell says 0, and so never has a text cut short.
    virtual int TextWidth(const std::string& /*utf8*/) const { return 0; }
};

// Draws nothing: the base of canvases that only count what the logic draws.
class BlankCanvas : public Canvas {
public:
    void LoadMap(const std::string&) override {}
    void SetPen(const PenChange&) override {}
    void SetBrush(const BrushChange&) override {}
    void SetFont(const FontChange&) override {}
    std::string FontFace() const override { return {}; }
    BrushStyle CurrentBrushStyle() const override { return BrushStyle::Solid; }
    void MoveTo(int, int) override {}
    void LineTo(int, int) override {}
    void Polyline(std::span<const CanvasPoint>) override {}
    void Rectangle(int, int, int, int) override {}
    void TextOut(int, int, const std::string&) override {}
};
