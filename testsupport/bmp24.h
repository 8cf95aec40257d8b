#pragma once
// A small reader of uncompressed 24-bit BMP files, rows bottom-up as the
// format stores them, so that tests can look at the region map's pixels
// without Qt.
#include <cstdint>
#include <filesystem>
#include <string>

#include "testsupport/testsupport.h"

namespace testsupport {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The palette of tools/make_region_map.py, as the region map bitmap stores it.
namespace region_palette {
constexpr Rgb kWater{166, 206, 227};
constexpr Rgb kLand{236, 232, 214};
constexpr Rgb kCoast{70, 110, 150};
constexpr Rgb kRiver{100, 150, 215};
constexpr Rgb kBorder{150, 40, 140};
}  // namespace region_palette

class Bmp24 {
public:
    explicit Bmp24(const std::filesystem::path& path) : data_(ReadFile(path))
    {
        if (data_.size() < 54 || data_.compare(0, 2, "BM") != 0)
            return;
        offset_ = Le32(10);
        width_ = int32_t(Le32(18));
        height_ = int32_t(Le32(22));
        bpp_ = uint8_t(data_[28]) | uint8_t(data_[29]) << 8;
        compression_ = Le32(30);
        stride_ = (size_t(width_) * 3 + 3) & ~size_t(3);
    }
    bool Valid() const
    {
        return bpp_ == 24 && compression_ == 0 && width_ > 0 && height_ > 0 &&
               data_.size() >= offset_ + stride_ * size_t(height_);
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgb At(int x, int y) const
    {
        size_t at = offset_ + stride_ * size_t(height_ - 1 - y) + size_t(x) * 3;
        return {uint8_t(data_[at + 2]), uint8_t(data_[at + 1]), uint8_t(data_[at])};
    }

private:
    uint32_t Le32(size_t at) const
    {
        return uint32_t(uint8_t(data_[at])) | uint32_t(uint8_t(data_[at + 1])) << 8 |
               uint32_t(uint8_t(data_[at + 2])) << 16 | uint32_t(uint8_t(data_[at + 3])) << 24;
    }

    std::string data_;
    size_t offset_ = 0, stride_ = 0;
    int32_t width_ = 0, height_ = 0;
    unsigned bpp_ = 0;
    uint32_t compression_ = 1;
};

}  // namespace testsupport
