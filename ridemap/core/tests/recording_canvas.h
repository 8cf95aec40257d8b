#pragma once
// A canvas that writes down what is drawn on it, one line per operation.
#include "ridemap/core/canvas.h"

#include <string>
#include <vector>

class RecordingCanvas : public Canvas {
public:
    std::vector<std::string> ops;

    void LoadMap(const std::string& file) override { ops.push_back("LoadMap " + file); }
    void SetPen(const PenChange& change) override
    {
        if (change.colour)
            ops.push_back("PenColour " + Hex(*change.colour));
        if (change.width)
            ops.push_back("PenWidth " + std::to_string(*change.width));
    }
    void SetBrush(const BrushChange& change) override
    {
        if (change.style)
            brushStyle_ = *change.style;
    }
    void SetFont(const FontChange& change) override
    {
        if (change.face)
            face_ = *change.face;
    }
    std::string FontFace() const override { return face_; }
    BrushStyle CurrentBrushStyle() const override { return brushStyle_; }
    void MoveTo(int x, int y) override { ops.push_back("MoveTo " + Point(x, y)); }
    void LineTo(int x, int y) override { ops.push_back("LineTo " + Point(x, y)); }
    void Rectangle(int x1, int y1, int x2, int y2) override
    {
        ops.push_back("Rectangle " + Point(x1, y1) + " " + Point(x2, y2));
    }
    void TextOut(int x, int y, const std::string& text) override
    {
        ops.push_back("TextOut " + Point(x, y) + " " + text);
    }

    // Every character kCharWidth wide, so that cut texts show in the tests.
    static constexpr int kCharWidth = 7;
    int TextWidth(const std::string& text) const override
    {
        int width = 0;
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80)
                width += kCharWidth;
        return width;
    }

    // Only the operations that start with the prefix.
    std::vector<std::string> Only(const std::string& prefix) const
    {
        std::vector<std::string> result;
        for (const std::string& op : ops)
            if (op.rfind(prefix, 0) == 0)
                result.push_back(op);
        return result;
    }

private:
    static std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    static std::string Hex(Colour c)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%06X", c);
        return text;
    }
    std::string face_ = "MS Sans Serif";
    BrushStyle brushStyle_ = BrushStyle::Solid;
};
