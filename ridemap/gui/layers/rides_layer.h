#pragma once
// Every shown ride over the base map: in blue (variant 0) and in light blue
// under a list or a selection (variant 1), both drawn in one job so that a
// click only switches between them; or, in the density view, the faded
// region with each pixel coloured by the rides through it. Its content
// generation changes only with the lines, the filter or the density view.
#include "ridemap/core/line_index.h"
#include "ridemap/core/line_levels.h"
#include "ridemap/gui/layers/base_layer.h"

#include <cstdint>
#include <memory>
#include <vector>

// The lines the layers draw and hit-test, read in the background.
struct RideLines {
    // ridemap.dat's points, and ridemap.gpkg's full-precision lines.
    std::shared_ptr<const LineIndex> coarse;
    std::shared_ptr<const LineIndex> fine;
    // The full-precision lines simplified per zoom band, built after them;
    // drawn from where they serve the scale.
    std::shared_ptr<const LineLevels> levels;
    // The lines for a scale (device pixels per map pixel): beyond 1 the
    // full-precision ones when they are read.
    const LineIndex* At(double scale) const { return scale > 1 && fine ? fine.get() : coarse.get(); }
};

// The shown rides (all when shown is empty) into a tile as the layer draws
// them, in blue or in light blue; for the layer's jobs and the benchmarks.
void DrawRidesTile(QPainter& painter, const TileRequest& request, const RideLines& lines, LineMask shown, bool light);

class RidesLayer : public TileLayer {
    Q_OBJECT
public:
    enum class Mode { None, Routes, Density };
    explicit RidesLayer(QObject* parent = nullptr);

    // What the layer draws; a new content only where it differs.
    void Set(Mode mode, std::shared_ptr<const std::vector<uint8_t>> shown, const RideLines& lines,
             std::shared_ptr<const RegionContent> region, uint32_t densityMax);
    // Light blue under a list or a selection: a switch of variant.
    void SetLight(bool light) { SetVariant(light ? 1 : 0); }
    Mode CurrentMode() const { return showing_ ? mode_ : Mode::None; }

protected:
    bool Shows(const MapViewport& view) const override;

private:
    bool showing_ = false;
    Mode mode_ = Mode::None;
    std::shared_ptr<const std::vector<uint8_t>> shown_;
    RideLines lines_;
    std::shared_ptr<const RegionContent> region_;
    uint32_t densityMax_ = 0;
};
