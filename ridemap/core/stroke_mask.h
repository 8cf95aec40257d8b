#pragma once
// A tile's worth of lines in one colour, drawn as an alpha mask: the closer
// views' map of all routes, where thousands of routes cross a tile and a
// general stroker (joins and caps as paths, for every segment) takes
// seconds for what this takes in tens of milliseconds.
//
// A segment is walked along its major axis (x where it runs more across
// than down), one pixel column (or row) at a time: the columns whose
// centres lie from its start up to its end, so that a polyline's segments
// take each column once, however short they are. In each column the pen covers a
// span of the other axis centred on the line, penWidth over the cosine of
// the slope long; a pixel gets the part of its height that the span covers,
// or, without antialiasing, full when its centre lies within the span.
// That is a stroke with its ends cut across, which at the widths of a map's
// lines (one to a few pixels) looks like the round-capped stroke, at a few
// operations a pixel of length. Coverage is kept per pixel as the maximum
// of what covers it (lines over lines stay the one colour, as a stroke of
// several lines in one pen does).
//
// A single point is the pen's round dot: one of 4 x 4 brushes made in
// advance for the centre's quarter-pixel place in its pixel, each pixel of
// it the part of its area that the disc covers (sampled 8 x 8), or, without
// antialiasing, full where the pixel's centre lies within the disc.
//
// Coordinates are pixels with (0, 0) at the mask's top-left corner: the
// centre of pixel (i, j) is (i + 0.5, j + 0.5).
#include <cstdint>
#include <vector>

class StrokeMask {
public:
    StrokeMask(int width, int height, double penWidth, bool antialiased);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Row by row, 0 (nothing) to 255 (covered).
    const std::vector<uint8_t>& Alpha() const { return alpha_; }
    bool Empty() const { return !touched_; }

    // A polyline continues from the last point given by MoveTo or LineTo.
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    // A single point: the pen's dot.
    void Dot(double x, double y);

private:
    void Stamp(double x, double y);

    int width_;
    int height_;
    int radius_;  // brush pixels either side of the centre's pixel
    int side_;    // 2 * radius_ + 1
    std::vector<uint8_t> brushes_;  // 16 brushes of side_ x side_
    std::vector<uint8_t> alpha_;
    double atX_ = 0;
    double atY_ = 0;
    double halfWidth_ = 0.5;
    double reach_;  // how far beyond the mask the pen can still touch it
    bool antialiased_;
    bool touched_ = false;
};
