#include "ridemap/core/stroke_mask.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPlaces = 4;     // quarter-pixel places of a stamp's centre per axis
constexpr int kSamples = 8;    // samples per axis of a brush pixel's area

// std::floor is a library call on the baseline x86-64 target; this is the
// inner loop's. For values well within int's range.
inline int FloorInt(double v)
{
    const int i = static_cast<int>(v);
    return i - (v < i);
}

}  // namespace

StrokeMask::StrokeMask(int width, int height, double penWidth, bool antialiased)
    : width_(width), height_(height), alpha_(static_cast<size_t>(width) * height, 0), antialiased_(antialiased)
{
    const double r = std::max(penWidth, 1.0) / 2;
    halfWidth_ = r;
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
    atX_ = x;
    atY_ = y;
}

void StrokeMask::LineTo(double x, double y)
{
    const double x0 = atX_, y0 = atY_;
    atX_ = x;
    atY_ = y;
    // A segment wholly beyond the pen's reach of the mask leaves no mark.
    if ((x0 < -reach_ && x < -reach_) || (y0 < -reach_ && y < -reach_)
        || (x0 > width_ + reach_ && x > width_ + reach_) || (y0 > height_ + reach_ && y > height_ + reach_))
        return;
    const double dx = x - x0, dy = y - y0;
    if (dx == 0 && dy == 0) {
        Stamp(x, y);
        return;
    }
    // Along the major axis a, across it c; the pen's span across is its
    // width over the cosine of the slope.
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const double a0 = xMajor ? x0 : y0, a1 = xMajor ? x : y, c0 = xMajor ? y0 : x0;
    const double slope = (xMajor ? dy : dx) / (a1 - a0);
    const double half = halfWidth_ * std::sqrt(1 + slope * slope);
    const int alongSize = xMajor ? width_ : height_, acrossSize = xMajor ? height_ : width_;
    // The columns whose centres lie from the start up to (not with) the end:
    // a polyline's segments take each column once and leave none out.
    const double lo = std::clamp(std::min(a0, a1), -1.0, alongSize + 1.0);
    const double hi = std::clamp(std::max(a0, a1), -1.0, alongSize + 1.0);
    const int first = std::max(0, -FloorInt(0.5 - lo));
    const int last = std::min(alongSize - 1, -FloorInt(0.5 - hi) - 1);
    const size_t alongStride = xMajor ? 1 : width_, acrossStride = xMajor ? width_ : 1;
    uint8_t* const alpha = alpha_.data();
    auto put = [&](int i, int j, uint8_t value) {
        uint8_t& pixel = alpha[i * alongStride + j * acrossStride];
        pixel = std::max(pixel, value);
    };
    auto shade = [](double cover) { return static_cast<uint8_t>(cover * 255 + 0.5); };
    if (first <= last)
        touched_ = true;
    double c = c0 + slope * (first + 0.5 - a0);
    for (int i = first; i <= last; ++i, c += slope) {
        const double top = c - half, bottom = c + half;
        if (!antialiased_) {
            const int j0 = std::max(0, -FloorInt(0.5 - top));
            const int j1 = std::min(acrossSize - 1, FloorInt(bottom - 0.5));
            for (int j = j0; j <= j1; ++j)
                put(i, j, 255);
            continue;
        }
        // Only the span's end rows are partly covered.
        const int jt = FloorInt(top), jb = FloorInt(bottom);
        if (jt == jb) {
            if (jt >= 0 && jt < acrossSize)
                put(i, jt, shade(bottom - top));
            continue;
        }
        if (jt >= 0 && jt < acrossSize)
            put(i, jt, shade(jt + 1 - top));
        if (jb >= 0 && jb < acrossSize)
            put(i, jb, shade(bottom - jb));
        for (int j = std::max(jt + 1, 0); j < std::min(jb, acrossSize); ++j)
            put(i, j, 255);
    }
}

void StrokeMask::Dot(double x, double y)
{
    Stamp(x, y);
    atX_ = x;
    atY_ = y;
}
