#pragma once
// A tile's worth of lines in one colour, drawn as an alpha mask: the closer
// views' map of all routes, where thousands of routes cross a tile and a
// general stroker (joins and caps as paths, for every segment) takes
// seconds for what this takes in tens of milliseconds.
//
// The pen is a round brush of penWidth pixels stamped along each segment at
// steps of at most half a pixel: the stamps' union is the stroke with round
// caps and joins, within a quarter pixel of it. Its coverage is kept per
// pixel as the maximum of the stamps there (lines over lines stay the one
// colour, as a stroke of several lines in one pen does). A stamp is one of
// 4 x 4 brushes made in advance for the centre's quarter-pixel place in its
// pixel: each brush pixel holds the part of its area that the disc covers
// (sampled 8 x 8), or, without antialiasing, full where the pixel's centre
// lies within the disc and nothing elsewhere.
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
    bool fresh_ = true;  // the point at hand is not stamped yet
    double reach_;  // how far beyond the mask a stamp can still touch it
    bool touched_ = false;
};
