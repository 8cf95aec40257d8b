#pragma once
// A canvas that only counts what is drawn on it: the viewer's logic runs
// as in the window, without Qt and without a bitmap.
#include "ridemap/core/canvas.h"

#include <cstdint>

class RecordingCanvas : public Canvas {
public:
    void LoadMap(const std::string&) override { ++operations; }
    void SetPen(const PenChange&) override { ++operations; }
    void SetBrush(const BrushChange& change) override
    {
        if (change.style)
            brushStyle_ = *change.style;
        ++operations;
    }
    void SetFont(const FontChange& change) override
    {
        if (change.face)
            face_ = *change.face;
        ++operations;
    }
    std::string FontFace() const override { return face_; }
    BrushStyle CurrentBrushStyle() const override { return brushStyle_; }
    void MoveTo(int, int) override { ++operations; }
    void LineTo(int, int) override { ++lines; }
    void Polyline(std::span<const CanvasPoint> points) override { lines += points.size(); }
    void Rectangle(int, int, int, int) override { ++operations; }
    void TextOut(int, int, const std::string&) override { ++texts; }

    uint64_t operations = 0;
    uint64_t lines = 0;
    uint64_t texts = 0;

private:
    std::string face_ = "MS Sans Serif";
    BrushStyle brushStyle_ = BrushStyle::Solid;
};
