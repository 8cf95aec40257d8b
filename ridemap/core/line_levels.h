#pragma once
// The full-precision lines simplified for the closer views' scales, so that
// a tile far out draws a few points of each ride instead of every one.
//
// Scales (device pixels per map pixel) above 1 fall into bands of a factor
// of 2: band k holds the scales from 2^(k-1) (excluded) to 2^k. Its level
// is the lines simplified by Douglas-Peucker with a tolerance of half a
// device pixel at the band's finest scale, 0.5 / 2^k map pixels: drawn at
// any scale of the band, a level's line lies within half a device pixel of
// the full line, and the full line within half a pixel of it (the
// tolerance band around a segment is convex, so the stretch of line that a
// segment replaces lies inside it, and that stretch runs from one end of
// the segment to the other).
//
// The recursion is the classic one, with a twist that gives every level in
// one pass: a part's ends are kept; in a span between two kept points the
// point farthest from the segment joining them (the segment, not the
// infinite line, so that the far end of an out-and-back ride counts) gets
// as its value the smaller of that distance and the value of the point
// that split the span's parent, and splits the span. Douglas-Peucker with
// tolerance t reaches a span only when every split above it lay beyond t,
// and keeps its farthest point when that lies beyond t too: exactly the
// points whose value exceeds t. The recursion stops below the finest
// band's tolerance. As in common/line_simplifier.cpp, it starts on windows
// of a bounded number of points (each window's ends kept), so that a
// degenerate part costs at most that many passes over its points.
//
// The levels are nested (a coarser band's tolerance is larger, so its
// points are among a finer band's): each point of the full lines holds in
// two bits how many of the bands keep it, 0 to 3, a quarter of a byte a
// point for all levels beside the 8 bytes of the point and the index's
// entries. So the bands are the three up to scale 8 (zoom 8 on a common
// screen, 4 at 200 %), where a tile spans enough of the map for the full
// lines to cost; finer scales draw the full lines, whose tiles hold few
// points. A level that keeps more than 70 % of the points saves little
// drawing and is left out too. Parts' ends are kept by every band, the pen
// lifts (NaN points) by none.
//
// A level needs no index of its own: a segment of a level lies within the
// tolerance of the stretch of full line it replaces, so the full lines'
// index, asked for an area widened by the tolerance, lists a segment of
// that stretch for every level segment that reaches the area. The scan
// notes only the groups of 32 points whose segments are listed (a bit a
// group: the whole map's groups take a few kilobytes, which stay in the
// cache where a bit a point would not); each run of groups widens to the
// kept points around it, and the kept points between, split where the pen
// lifts or a ride ends, are the level's runs. A group brings along a few
// segments beside the area, which the drawing clips.
//
// The levels do not change once built (in the background); any thread may
// read them.
#include "ridemap/core/line_index.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

struct LineLevel {
    int band = 0;          // scales from 2^(band-1) to 2^band
    double tolerance = 0;  // in map pixels
    size_t keptPoints = 0;
};

// Runs of a level gathered for drawing: the kept points of each run, one
// after the other, in lines of their own (only xy is filled), and runs
// over them that keep the full lines' route numbers.
struct LevelRuns {
    RouteLines lines;
    std::vector<LineRun> runs;
};

class LineLevels {
public:
    // Bands 1 (scales up to 2) to this one are considered.
    static constexpr int kFinestBand = 3;
    // A level that keeps more than this share of the points is left out.
    static constexpr double kMostKept = 0.7;

    // Builds the levels of the lines, a job for a background thread; a
    // stop asked for on the way leaves no level.
    explicit LineLevels(std::shared_ptr<const LineIndex> lines, std::stop_token stop = {});

    const std::shared_ptr<const LineIndex>& Lines() const { return lines_; }
    // The level to draw at a scale; null where the full lines are drawn (at
    // or below 1, and where no level was worth building).
    const LineLevel* For(double scale) const;
    const std::vector<LineLevel>& Levels() const { return levels_; }
    // Whether a level keeps a point of the full lines.
    bool Keeps(const LineLevel& level, uint32_t point) const;

    // The level's runs that reach into a rectangle of the map, of the shown
    // routes (all for an empty mask), gathered into `out`; segments beside
    // it may come along.
    void RunsIn(const LineLevel& level, double minX, double minY, double maxX, double maxY, LineMask shown,
                LevelRuns& out) const;

    size_t MemoryBytes() const;

private:
    std::shared_ptr<const LineIndex> lines_;
    std::vector<LineLevel> levels_;  // by ascending band
    // Point i's count of bands keeping it in bits 2 (i % 32) and up of
    // word i / 32.
    std::vector<uint64_t> counts_;
};

// The band of a scale: the smallest k with scale <= 2^k (0 at or below 1).
int BandOfScale(double scale);
