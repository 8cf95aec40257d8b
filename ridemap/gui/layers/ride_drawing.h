#pragma once
// Lines of rides into a painter, shared by the rides layer's tiles and the
// overlay's highlights.
#include "ridemap/core/line_index.h"
#include "ridemap/core/line_levels.h"
#include "ridemap/gui/map_tiles.h"

#include <QPainter>
#include <QPointF>

#include <cmath>
#include <span>
#include <vector>

// The points of a run that are drawn: those closer than `spacing` (map
// pixels) to the last one kept are left out, the run's last point kept. At
// the drawing's scale they move the line by less than half a device pixel,
// and dense tracks draw several times faster.
template <class Visit>
void ForEachKeptPoint(const RouteLines& lines, const LineRun& run, double spacing, Visit&& visit)
{
    const float* xy = lines.xy.data();
    const size_t first = run.first, end = first + run.count;
    float lastX = xy[2 * first], lastY = xy[2 * first + 1];
    visit(lastX, lastY);
    for (size_t i = first + 1; i < end; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        if (i + 1 < end && std::abs(x - lastX) < spacing && std::abs(y - lastY) < spacing)
            continue;
        visit(x, y);
        lastX = x;
        lastY = y;
    }
}

// Where lines of rides may show, in map pixels: beyond scale 1 the
// full-precision lines run on past the map area's last row, where the
// region's strip is; up to it the database's points keep to the map area
// and draw exactly as the default picture does.
inline QRectF RideLinesClip(double scale)
{
    return QRectF(0, 0, kBitmapWidth, scale > 1 ? kMapAreaRows : kBitmapHeight);
}

// The runs of the lines that reach into a map area with a pen of `margin`
// map pixels either side (lines hold pixel centres, the area pixel corners).
inline std::vector<LineRun> RunsIn(const LineIndex& index, const QRectF& area, double margin, LineMask mask)
{
    return index.RunsIn(area.left() - 0.5 - margin, area.top() - 0.5 - margin, area.right() - 0.5 + margin,
                        area.bottom() - 0.5 + margin, mask);
}

// What a drawing of a map area walks: the runs of the lines there, or, where
// a level of detail serves the scale, the same runs as the level keeps them
// (gathered, so that every drawing reads lines and runs alike).
class LinesInArea {
public:
    // margin as for RunsIn; levels, when they are those of index, give the
    // level for the scale (device pixels per map pixel).
    LinesInArea(const LineIndex& index, const LineLevels* levels, double scale, const QRectF& area, double margin,
                LineMask mask)
        : index_(index)
    {
        if (levels != nullptr && levels->Lines().get() == &index)
            level_ = levels->For(scale);
        if (level_ == nullptr) {
            runs_ = RunsIn(index, area, margin, mask);
            return;
        }
        levels->RunsIn(*level_, area.left() - 0.5 - margin, area.top() - 0.5 - margin, area.right() - 0.5 + margin,
                       area.bottom() - 0.5 + margin, mask, gathered_);
    }
    const RouteLines& Lines() const { return level_ ? gathered_.lines : index_.Lines(); }
    std::span<const LineRun> Runs() const { return level_ ? std::span<const LineRun>(gathered_.runs) : runs_; }
    const LineLevel* Level() const { return level_; }
    // Map pixels within which ForEachKeptPoint may leave points out: half a
    // device pixel on the full lines, none on a level, which left out all
    // it could.
    double Spacing(double scale) const { return level_ ? 0 : 0.5 / scale; }

private:
    const LineIndex& index_;
    const LineLevel* level_ = nullptr;
    std::vector<LineRun> runs_;
    LevelRuns gathered_;
};

inline void DrawRuns(QPainter& painter, const RouteLines& lines, std::span<const LineRun> runs, double spacing)
{
    std::vector<QPointF> points;
    for (const LineRun& run : runs) {
        points.clear();
        ForEachKeptPoint(lines, run, spacing, [&](float x, float y) { points.emplace_back(x, y); });
        if (points.size() == 1)
            painter.drawPoint(points[0]);
        else
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
}
