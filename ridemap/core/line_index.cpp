#include "ridemap/core/line_index.h"

#include "ridemap/core/map_viewport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>
#include <unordered_map>

namespace {

// Widens a segment's rows in a column by a hair, so that rounding in its
// heights at the column's edges cannot leave out a cell it touches.
constexpr double kRowSlack = 1e-4;

double SquaredDistanceToSegment(double px, double py, double x0, double y0, double x1, double y1)
{
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length2 = dx * dx + dy * dy;
    double t = 0;
    if (length2 > 0)
        t = std::clamp(((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0);
    const double ex = px - (x0 + t * dx);
    const double ey = py - (y0 + t * dy);
    return ex * ex + ey * ey;
}

}  // namespace

void RouteLines::Add(uint16_t code, std::span<const float> points)
{
    codes.push_back(code);
    xy.insert(xy.end(), points.begin(), points.end() - points.size() % 2);
    firstPoint.push_back(static_cast<uint32_t>(xy.size() / 2));
}

std::span<const float> RouteLines::Points(size_t route) const
{
    return std::span<const float>(xy).subspan(2 * size_t{firstPoint[route]},
                                              2 * size_t{firstPoint[route + 1] - firstPoint[route]});
}

RouteLines ArrangeLikeTable(const RouteLines& lines, std::span<const uint16_t> tableCodes)
{
    std::unordered_map<uint16_t, size_t> lineOf;
    for (size_t i = 0; i < lines.RouteCount(); ++i)
        lineOf.emplace(lines.codes[i], i);
    RouteLines arranged;
    for (uint16_t code : tableCodes) {
        auto found = lineOf.find(code);
        if (found == lineOf.end()) {
            arranged.Add(code, {});
            continue;
        }
        arranged.Add(code, lines.Points(found->second));
        lineOf.erase(found);
    }
    return arranged;
}

LineIndex::LineIndex(RouteLines lines, float cellSize) : lines_(std::move(lines)), cellSize_(cellSize)
{
    inverseCell_ = 1.0 / cellSize_;
    columns_ = static_cast<int>(std::ceil(kBitmapWidth / cellSize_));
    rows_ = static_cast<int>(std::ceil(kBitmapHeight / cellSize_));
    Build();
}

// Truncation is the floor here, since negative places go to cell 0 anyway;
// it spares the call that floor is without SSE4.1.
int LineIndex::CellX(double x) const
{
    const double column = x * inverseCell_;
    return !(column >= 1) ? 0 : column >= columns_ ? columns_ - 1 : static_cast<int>(column);
}

int LineIndex::CellY(double y) const
{
    const double row = y * inverseCell_;
    return !(row >= 1) ? 0 : row >= rows_ ? rows_ - 1 : static_cast<int>(row);
}

// Calls visit(entry) for every segment and dot of routes first to end - 1,
// by ascending point.
template <class Visit>
void LineIndex::ForEachSegment(size_t firstRoute, size_t endRoute, Visit&& visit) const
{
    const std::vector<float>& xy = lines_.xy;
    for (size_t route = firstRoute; route < endRoute; ++route) {
        const uint32_t first = lines_.firstPoint[route];
        const uint32_t end = lines_.firstPoint[route + 1];
        for (uint32_t i = first; i < end; ++i) {
            if (std::isnan(xy[2 * i]))
                continue;
            if (i + 1 < end && !std::isnan(xy[2 * i + 2]))
                visit(i);
            else if (i == first || std::isnan(xy[2 * i - 2]))
                visit(i | kDot);
        }
    }
}

// Calls visit(cell) for every cell that the segment (or dot) crosses.
template <class Visit>
void LineIndex::ForEachCellOf(uint32_t entry, Visit&& visit) const
{
    const uint32_t i = entry & ~kDot;
    const double x0 = lines_.xy[2 * i];
    const double y0 = lines_.xy[2 * i + 1];
    const double x1 = entry & kDot ? x0 : lines_.xy[2 * i + 2];
    const double y1 = entry & kDot ? y0 : lines_.xy[2 * i + 3];
    const int firstColumn = CellX(std::min(x0, x1));
    const int lastColumn = CellX(std::max(x0, x1));
    if (firstColumn == lastColumn) {
        // Most segments are short and lie in one cell.
        const int lastRow = CellY(std::max(y0, y1));
        for (int row = CellY(std::min(y0, y1)); row <= lastRow; ++row)
            visit(static_cast<size_t>(row) * columns_ + firstColumn);
        return;
    }
    const double slope = (y1 - y0) / (x1 - x0);
    for (int column = firstColumn; column <= lastColumn; ++column) {
        // The segment's heights where it enters and leaves the column.
        const double left = column == firstColumn ? std::min(x0, x1) : static_cast<double>(column) * cellSize_;
        const double right = column == lastColumn ? std::max(x0, x1) : static_cast<double>(column + 1) * cellSize_;
        const double yLeft = y0 + (left - x0) * slope;
        const double yRight = y0 + (right - x0) * slope;
        const double top = std::max(std::min(y0, y1), std::min(yLeft, yRight) - kRowSlack);
        const double bottom = std::min(std::max(y0, y1), std::max(yLeft, yRight) + kRowSlack);
        const int lastRow = CellY(bottom);
        for (int row = CellY(top); row <= lastRow; ++row)
            visit(static_cast<size_t>(row) * columns_ + column);
    }
}

// Counts the entries per cell, then places them. The cell of an entry that
// lies in one cell is kept from the count, so that only the few that cross
// cells are traced twice. Large lines are split by route among a few
// threads: each counts its own share per cell, a cell's places go to the
// threads in route order, and each then places its own entries; so every
// cell lists its entries by ascending point, as one thread would.
void LineIndex::Build()
{
    constexpr uint32_t kSeveral = UINT32_MAX;
    const size_t cells = static_cast<size_t>(columns_) * rows_;
    const size_t routes = lines_.RouteCount();
    const size_t points = lines_.PointCount();
    // Below this a thread costs more than it saves.
    constexpr size_t kPointsPerThread = 500000;
    const size_t threads = std::clamp<size_t>(
        std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 4), 1,
        std::max<size_t>(1, points / kPointsPerThread));
    // Route ranges of about equal points.
    std::vector<size_t> firstRoute{0};
    for (size_t t = 1; t < threads; ++t) {
        const uint32_t wanted = static_cast<uint32_t>(points * t / threads);
        const auto at = std::lower_bound(lines_.firstPoint.begin(), lines_.firstPoint.end() - 1, wanted);
        firstRoute.push_back(std::max(firstRoute.back(), static_cast<size_t>(at - lines_.firstPoint.begin())));
    }
    firstRoute.push_back(routes);
    const auto inParallel = [&](auto&& work) {
        std::vector<std::thread> helpers;
        for (size_t t = 1; t < threads; ++t)
            helpers.emplace_back([&work, t] { work(t); });
        work(size_t{0});
        for (std::thread& helper : helpers)
            helper.join();
    };

    std::vector<uint32_t> onlyCell(points, kSeveral);
    // counts[t][c]: thread t's entries in cell c; later where it places them.
    std::vector<std::vector<uint32_t>> counts(threads);
    inParallel([&](size_t t) {
        std::vector<uint32_t>& count = counts[t];
        count.assign(cells, 0);
        ForEachSegment(firstRoute[t], firstRoute[t + 1], [&](uint32_t entry) {
            size_t crossed = 0;
            size_t only = 0;
            ForEachCellOf(entry, [&](size_t cell) {
                ++count[cell];
                only = cell;
                ++crossed;
            });
            if (crossed == 1)
                onlyCell[entry & ~kDot] = static_cast<uint32_t>(only);
        });
    });
    cellStart_.assign(cells + 1, 0);
    uint32_t total = 0;
    for (size_t c = 0; c < cells; ++c) {
        cellStart_[c] = total;
        for (std::vector<uint32_t>& count : counts) {
            const uint32_t n = count[c];
            count[c] = total;
            total += n;
        }
    }
    cellStart_[cells] = total;
    segments_.assign(total, 0);
    inParallel([&](size_t t) {
        std::vector<uint32_t>& next = counts[t];
        ForEachSegment(firstRoute[t], firstRoute[t + 1], [&](uint32_t entry) {
            const uint32_t only = onlyCell[entry & ~kDot];
            if (only != kSeveral)
                segments_[next[only]++] = entry;
            else
                ForEachCellOf(entry, [&](size_t cell) { segments_[next[cell]++] = entry; });
        });
    });
}

size_t LineIndex::RouteOf(uint32_t point) const
{
    const auto& first = lines_.firstPoint;
    return static_cast<size_t>(std::upper_bound(first.begin(), first.end(), point) - first.begin()) - 1;
}

std::vector<uint32_t> LineIndex::HitTest(double x, double y, double radius, LineMask shown) const
{
    std::vector<uint32_t> hits;
    if (columns_ == 0 || !(radius >= 0) || std::isnan(x) || std::isnan(y))
        return hits;
    const double r2 = radius * radius;
    const std::vector<float>& xy = lines_.xy;
    // Segments of one route come in runs; its range spares most searches.
    size_t route = 0;
    const int lastRow = CellY(y + radius);
    const int lastColumn = CellX(x + radius);
    for (int row = CellY(y - radius); row <= lastRow; ++row) {
        for (int column = CellX(x - radius); column <= lastColumn; ++column) {
            const size_t cell = static_cast<size_t>(row) * columns_ + column;
            for (uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
                const uint32_t entry = segments_[k];
                const uint32_t i = entry & ~kDot;
                const uint32_t j = entry & kDot ? i : i + 1;
                const double x0 = xy[2 * i], y0 = xy[2 * i + 1], x1 = xy[2 * j], y1 = xy[2 * j + 1];
                if (x < std::min(x0, x1) - radius || x > std::max(x0, x1) + radius
                    || y < std::min(y0, y1) - radius || y > std::max(y0, y1) + radius)
                    continue;
                if (SquaredDistanceToSegment(x, y, x0, y0, x1, y1) > r2)
                    continue;
                if (i < lines_.firstPoint[route] || i >= lines_.firstPoint[route + 1])
                    route = RouteOf(i);
                if (shown.empty() || (route < shown.size() && shown[route] != 0))
                    hits.push_back(static_cast<uint32_t>(route));
            }
        }
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    return hits;
}

std::vector<uint16_t> LineIndex::HitCodes(double x, double y, double radius, LineMask shown) const
{
    std::vector<uint16_t> codes;
    for (uint32_t route : HitTest(x, y, radius, shown))
        codes.push_back(lines_.codes[route]);
    return codes;
}

// The segments found are marked in a bit per point (a scan of those bits is
// far cheaper than sorting the millions of entries of a busy tile); dots
// are few and sorted on their own, then both merge by point.
std::vector<LineRun> LineIndex::RunsIn(double minX, double minY, double maxX, double maxY, LineMask shown) const
{
    if (columns_ == 0 || !(minX <= maxX) || !(minY <= maxY))
        return {};
    std::vector<uint64_t> marked((lines_.PointCount() + 63) / 64, 0);
    std::vector<uint32_t> dots;
    const int lastRow = CellY(maxY);
    const int firstColumn = CellX(minX);
    const int lastColumn = CellX(maxX);
    for (int row = CellY(minY); row <= lastRow; ++row) {
        const size_t cell = static_cast<size_t>(row) * columns_;
        for (uint32_t k = cellStart_[cell + firstColumn]; k < cellStart_[cell + lastColumn + 1]; ++k) {
            const uint32_t entry = segments_[k];
            if (entry & kDot)
                dots.push_back(entry & ~kDot);
            else
                marked[entry >> 6] |= uint64_t{1} << (entry & 63);
        }
    }
    std::sort(dots.begin(), dots.end());
    dots.erase(std::unique(dots.begin(), dots.end()), dots.end());
    std::vector<LineRun> runs;
    size_t route = 0;
    auto add = [&](uint32_t first, uint32_t count) {
        if (first < lines_.firstPoint[route] || first >= lines_.firstPoint[route + 1])
            route = RouteOf(first);
        if (shown.empty() || (route < shown.size() && shown[route] != 0))
            runs.push_back({static_cast<uint32_t>(route), first, count});
    };
    auto dot = dots.begin();
    for (size_t word = 0; word < marked.size(); ++word) {
        while (marked[word] != 0) {
            const uint32_t first = static_cast<uint32_t>(word * 64 + std::countr_zero(marked[word]));
            // Segments first, first + 1, ... up to the first unmarked one.
            uint32_t end = first;
            while (end / 64 < marked.size() && (marked[end / 64] >> (end % 64) & 1)) {
                marked[end / 64] &= ~(uint64_t{1} << (end % 64));
                ++end;
            }
            for (; dot != dots.end() && *dot < first; ++dot)
                add(*dot, 1);
            add(first, end - first + 1);
        }
    }
    for (; dot != dots.end(); ++dot)
        add(*dot, 1);
    return runs;
}

std::vector<LineRun> LineIndex::RunsOf(std::span<const uint32_t> routes, double minX, double minY, double maxX,
                                       double maxY) const
{
    std::vector<LineRun> runs;
    if (!(minX <= maxX) || !(minY <= maxY))
        return runs;
    const std::vector<float>& xy = lines_.xy;
    const auto meets = [&](double x0, double y0, double x1, double y1) {
        return std::max(x0, x1) >= minX && std::min(x0, x1) <= maxX && std::max(y0, y1) >= minY
               && std::min(y0, y1) <= maxY;
    };
    for (const uint32_t route : routes) {
        if (route >= lines_.RouteCount())
            continue;
        const uint32_t first = lines_.firstPoint[route], end = lines_.firstPoint[route + 1];
        // The run being gathered: points from runFirst to runLast.
        uint32_t runFirst = 0, runLast = 0;
        bool open = false;
        const auto close = [&] {
            if (open)
                runs.push_back({route, runFirst, runLast - runFirst + 1});
            open = false;
        };
        for (uint32_t i = first; i < end; ++i) {
            const float x = xy[2 * i], y = xy[2 * i + 1];
            if (std::isnan(x)) {
                close();
                continue;
            }
            const bool next = i + 1 < end && !std::isnan(xy[2 * i + 2]);
            const bool alone = !next && (i == first || std::isnan(xy[2 * i - 2]));
            if (alone) {
                if (meets(x, y, x, y))
                    runs.push_back({route, i, 1});
                continue;
            }
            if (!next)
                continue;
            if (meets(x, y, xy[2 * i + 2], xy[2 * i + 3])) {
                if (!open || runLast != i) {
                    close();
                    runFirst = i;
                    open = true;
                }
                runLast = i + 1;
            } else {
                close();
            }
        }
        close();
    }
    return runs;
}

size_t LineIndex::EntriesIn(double minX, double minY, double maxX, double maxY) const
{
    if (columns_ == 0 || !(minX <= maxX) || !(minY <= maxY))
        return 0;
    size_t entries = 0;
    const int firstColumn = CellX(minX), lastColumn = CellX(maxX);
    for (int row = CellY(minY), lastRow = CellY(maxY); row <= lastRow; ++row) {
        const size_t cell = static_cast<size_t>(row) * columns_;
        entries += cellStart_[cell + lastColumn + 1] - cellStart_[cell + firstColumn];
    }
    return entries;
}

size_t LineIndex::MemoryBytes() const
{
    return lines_.xy.capacity() * sizeof(float) + lines_.codes.capacity() * sizeof(uint16_t)
           + lines_.firstPoint.capacity() * sizeof(uint32_t) + cellStart_.capacity() * sizeof(uint32_t)
           + segments_.capacity() * sizeof(uint32_t);
}
