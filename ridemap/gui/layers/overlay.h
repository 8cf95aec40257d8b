#pragma once
// What is drawn over the tiled layers on every frame, from what is in
// memory: the listed and selected rides in their colours, the scale bar and
// the density legend. A click or a selection changes only this, so no tile
// is drawn again for it. (The profile's ring is painted by ProfileOverlay,
// over the panels.)
#include "ridemap/core/canvas.h"
#include "ridemap/core/line_index.h"
#include "ridemap/core/line_levels.h"
#include "ridemap/core/map_viewport.h"

#include <QSize>

#include <cstdint>
#include <utility>
#include <vector>

class QPainter;

class MapOverlay {
public:
    void ClearHighlights() { highlights_.clear(); }
    // Over the highlights before it, with the selection's pen.
    void AddHighlight(uint32_t entry, Colour colour) { highlights_.emplace_back(entry, colour); }
    bool HasHighlights() const { return !highlights_.empty(); }

    // The highlighted rides' lines, ending at the map's edge; from the
    // level of detail for the scale where levels of these lines are given.
    void PaintHighlights(QPainter& painter, const MapViewport& view, double ratio, const LineIndex* lines,
                         const LineLevels* levels = nullptr) const;
    // Bottom left, above the hint, whenever the zoom is not 1.
    static void PaintScaleBar(QPainter& painter, const MapViewport& view, int windowHeight);
    // Bottom right, above the buttons.
    static void PaintDensityLegend(QPainter& painter, QSize window, uint32_t densityMax);

private:
    // Table entries with their colours, in drawing order.
    std::vector<std::pair<uint32_t, Colour>> highlights_;
};
