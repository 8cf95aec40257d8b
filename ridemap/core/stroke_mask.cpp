#include "ridemap/core/stroke_mask.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kPlaces = 4;     // quarter-pixel places of a stamp's centre per axis
constexpr int kSamples = 8;    // samples per axis of a brush pixel's area
constexpr double kStep = 0.5;  // longest step between stamps, in pixels

}  // namespace

StrokeMask::StrokeMask(int width, int height, double penWidth, bool antialiased)
    : width_(width), height_(height), alpha_(static_cast<size_t>(width) * height, 0)
{
    const double r = std::max(penWidth, 1.0) / 2;
    radius_ = static_cast<int>(std::ceil(r)) + 1;
    side_ = 2 * radius_ + 1;
    reach_ = radius_ + 1;
    brushes_.assign(static_cast<size_t>(kPlaces * kPlaces) * side_ * side_, 0);
    for (int py = 0; py < kPlaces; ++py) {
        for (int px = 0; px < kPlaces; ++px) {
            // The centre's place within its pixel, the brush's middle pixel.
            const double cx = (px + 0.5) / kPlaces, cy = (py + 0.5) / kPlaces;
            uint8_t* brush = &brushes_[static_cast<size_t>(py * kPlaces + px) * side_ * side_];
            for (int j = 0; j < side_; ++j) {
                for (int i = 0; i < side_; ++i) {
                    const double left = i - radius_, top = j - radius_;
                    int inside = 0;
                    if (antialiased) {
                        for (int sy = 0; sy < kSamples; ++sy)
                            for (int sx = 0; sx < kSamples; ++sx) {
                                const double dx = left + (sx + 0.5) / kSamples - cx;
                                const double dy = top + (sy + 0.5) / kSamples - cy;
                                inside += dx * dx + dy * dy <= r * r;
                            }
                        brush[j * side_ + i] =
                            static_cast<uint8_t>(std::lround(255.0 * inside / (kSamples * kSamples)));
                    } else {
                        const double dx = left + 0.5 - cx, dy = top + 0.5 - cy;
                        brush[j * side_ + i] = dx * dx + dy * dy <= r * r ? 255 : 0;
                    }
                }
            }
        }
    }
}

void StrokeMask::Stamp(double x, double y)
{
    if (x < -reach_ || y < -reach_ || x > width_ + reach_ || y > height_ + reach_)
        return;
    const double fx = std::floor(x), fy = std::floor(y);
    const int px = std::min(kPlaces - 1, static_cast<int>((x - fx) * kPlaces));
    const int py = std::min(kPlaces - 1, static_cast<int>((y - fy) * kPlaces));
    const uint8_t* brush = &brushes_[static_cast<size_t>(py * kPlaces + px) * side_ * side_];
    const int left = static_cast<int>(fx) - radius_, top = static_cast<int>(fy) - radius_;
    const int i0 = std::max(0, -left), i1 = std::min(side_, width_ - left);
    const int j0 = std::max(0, -top), j1 = std::min(side_, height_ - top);
    for (int j = j0; j < j1; ++j) {
        uint8_t* row = &alpha_[static_cast<size_t>(top + j) * width_ + left];
        const uint8_t* from = brush + j * side_;
        for (int i = i0; i < i1; ++i)
            row[i] = std::max(row[i], from[i]);
    }
    touched_ = true;
}

void StrokeMask::MoveTo(double x, double y)
{
    fresh_ = true;
    atX_ = x;
    atY_ = y;
}

void StrokeMask::LineTo(double x, double y)
{
    const double x0 = atX_, y0 = atY_;
    const bool fresh = std::exchange(fresh_, false);
    atX_ = x;
    atY_ = y;
    // A segment wholly beyond the brush's reach of the mask leaves no mark.
    if ((x0 < -reach_ && x < -reach_) || (y0 < -reach_ && y < -reach_)
        || (x0 > width_ + reach_ && x > width_ + reach_) || (y0 > height_ + reach_ && y > height_ + reach_))
        return;
    const double dx = x - x0, dy = y - y0;
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::abs(dx), std::abs(dy)) / kStep)));
    // Only the steps within reach: a long segment across a tile's corner
    // costs what its part over the tile does.
    int first = 0, last = steps;
    auto clip = [&](double from, double delta, double low, double high) {
        if (delta == 0)
            return;
        double t0 = (low - from) / delta, t1 = (high - from) / delta;
        if (t0 > t1)
            std::swap(t0, t1);
        first = std::max(first, static_cast<int>(std::floor(t0 * steps)));
        last = std::min(last, static_cast<int>(std::ceil(t1 * steps)));
    };
    clip(x0, dx, -reach_, width_ + reach_);
    clip(y0, dy, -reach_, height_ + reach_);
    // A segment's start is the last one's end, stamped already, so that a
    // polyline stamps each of its points once.
    for (int k = std::max(first, fresh ? 0 : 1); k <= last; ++k)
        Stamp(x0 + dx * k / steps, y0 + dy * k / steps);
}

void StrokeMask::Dot(double x, double y)
{
    Stamp(x, y);
    fresh_ = false;
    atX_ = x;
    atY_ = y;
}
