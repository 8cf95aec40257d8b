#pragma once
// The routes' lines at full precision and the hit test over them at any
// zoom: which routes pass within r map pixels of a point.
//
// All points lie in one array of float map-pixel pairs (8 bytes a point);
// each route is a range of it. A point whose x is NaN lifts the pen, so a
// route may have several parts; a part of a single point is a dot.
//
// The index is a uniform grid of square cells over the bitmap that lists,
// per cell, the segments crossing it (4 bytes an entry; points off the
// bitmap fall into its border cells). A segment is entered into every cell
// it crosses: for each column of cells it spans, the rows between its
// heights at the column's two edges. A hit test looks at the cells of the
// square around the point, measures the distance from the point to each
// segment listed there, and gathers the routes of the segments within r.
// Hits come back in the order of the routes in RouteLines, so that lines
// laid out in route-table order give the hit list of the zoom-1 test. The
// index does not change once built: several threads (the tiles' drawing)
// may ask it at once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct RouteLines {
    std::vector<uint16_t> codes;  // per route
    // Route i has the points from firstPoint[i] to firstPoint[i + 1] - 1.
    std::vector<uint32_t> firstPoint{0};
    std::vector<float> xy;  // x0, y0, x1, y1, ... in map pixels

    size_t RouteCount() const { return codes.size(); }
    size_t PointCount() const { return xy.size() / 2; }
    // Appends a route; xy holds its points as x, y pairs.
    void Add(uint16_t code, std::span<const float> points);
    std::span<const float> Points(size_t route) const;
};

// The lines laid out like the route table: route i is the line of tableCodes[i],
// empty where the lines lack that code (a later entry with a code already
// seen gets none either). Lines whose code the table lacks are dropped.
RouteLines ArrangeLikeTable(const RouteLines& lines, std::span<const uint16_t> tableCodes);

// Which routes to take: route i when shown[i] is not 0; empty takes all.
using LineMask = std::span<const uint8_t>;

// Points first to first + count - 1 of the lines, all of one route and one
// part, to be drawn as one polyline (a dot when count is 1).
struct LineRun {
    uint32_t route;
    uint32_t first;
    uint32_t count;
    bool operator==(const LineRun&) const = default;
};

class LineIndex {
public:
    LineIndex() = default;
    // cellSize in map pixels: the grid's cells are cellSize x cellSize. The
    // lines are kept as they come: reserve their arrays to size.
    explicit LineIndex(RouteLines lines, float cellSize = 2);

    const RouteLines& Lines() const { return lines_; }
    // Routes (ascending) with a segment or a dot within radius of (x, y).
    std::vector<uint32_t> HitTest(double x, double y, double radius, LineMask shown = {}) const;
    // The same as codes.
    std::vector<uint16_t> HitCodes(double x, double y, double radius, LineMask shown = {}) const;
    // What to draw of the lines in a rectangle of the map (a tile): every
    // segment that crosses it, in runs, by route and point. Segments of the
    // grid's cells around the rectangle may come along.
    std::vector<LineRun> RunsIn(double minX, double minY, double maxX, double maxY, LineMask shown = {}) const;
    // Calls visit(point) for each segment (its first point) and dot listed in
    // the grid's cells over a rectangle, cell by cell: a point may come more
    // than once and out of order. For scans coarser than RunsIn's.
    template <class Visit>
    void ForEachListedPoint(double minX, double minY, double maxX, double maxY, Visit&& visit) const;

    // The same for a few routes (ascending table entries), from their own
    // points rather than the grid: where the grid's cells hold far more
    // segments than those routes have points (a selection in the city).
    std::vector<LineRun> RunsOf(std::span<const uint32_t> routes, double minX, double minY, double maxX,
                                double maxY) const;
    // How many grid entries the cells of a rectangle hold: what RunsIn
    // would walk there.
    size_t EntriesIn(double minX, double minY, double maxX, double maxY) const;

    size_t MemoryBytes() const;

private:
    // Marks a segment entry as a dot: a part of one point.
    static constexpr uint32_t kDot = 0x80000000u;

    int CellX(double x) const;
    int CellY(double y) const;
    template <class Visit>
    void ForEachCellOf(uint32_t segment, Visit&& visit) const;
    template <class Visit>
    void ForEachSegment(size_t firstRoute, size_t endRoute, Visit&& visit) const;
    void Build();
    size_t RouteOf(uint32_t point) const;

    RouteLines lines_;
    float cellSize_ = 2;
    double inverseCell_ = 0.5;
    int columns_ = 0;
    int rows_ = 0;
    // Cell c lists segments_[cellStart_[c]] up to segments_[cellStart_[c + 1]].
    // A segment is the index of its first point; kDot marks a dot.
    std::vector<uint32_t> cellStart_;
    std::vector<uint32_t> segments_;
};

template <class Visit>
void LineIndex::ForEachListedPoint(double minX, double minY, double maxX, double maxY, Visit&& visit) const
{
    if (columns_ == 0 || !(minX <= maxX) || !(minY <= maxY))
        return;
    const int lastRow = CellY(maxY);
    const int firstColumn = CellX(minX);
    const int lastColumn = CellX(maxX);
    for (int row = CellY(minY); row <= lastRow; ++row) {
        const size_t cell = static_cast<size_t>(row) * columns_;
        for (uint32_t k = cellStart_[cell + firstColumn]; k < cellStart_[cell + lastColumn + 1]; ++k)
            visit(segments_[k] & ~kDot);
    }
}
