// The viewer's route index against a plain reading of ridemap.dat: the
// input as the database, read into the index; its route table, its code
// lookup, the hit test with and without masks at awkward points (the
// extremes of an int, the map's and the index's edges, cell borders, within
// and just beyond 2 pixels of records), the drawing of all routes, of a
// masked set, of single entries and of single routes, and the density
// counts, each compared with a version written here from the file's rules:
//
// - the table: every route marker (first word 0xFFFF) opens an entry whose
//   code is its second word and whose position is the next record; a length
//   record (0xFFFD) sets the length of the entry opened last;
// - the hit test: for each entry, the records from its position on are
//   compared until one lies within 2 pixels on both axes (a hit) or a route
//   marker has been compared;
// - the drawing: one pass over the records with the previous record, of any
//   kind, and a pen state; a marker lifts the pen, a point beyond 1200 x 787
//   is skipped, a point lifts the pen when it moved more than the jump limit
//   on an axis or the previous record lies outside x 1..1198, y 1..785; a
//   lifted pen moves to the point, then every drawn point gets a line;
// - a single route starts at its position (after the marker) with the
//   previous record (0, 0), stops at the next route marker, and keeps 30
//   pixels as jump limit but 100 for ride 401 and 40 for ride 1216;
// - density: each shown route drawn alone from its marker, each line
//   stepped by Bresenham's line without its end point, each step covering
//   the 2 x 2 pixels from it; a route counts once in a pixel. The legend's
//   stops are the least counts c with c^4 >= M^k.
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "ridemap/core/route_density.h"
#include "ridemap/core/route_index.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Record {
    int x;
    int y;
};

struct Entry {
    uint16_t code;
    size_t position;
    uint16_t length;
};

struct Op {
    char kind;  // 'P' pen, 'M' move, 'L' line
    long a;
    long b;
    bool operator==(const Op&) const = default;
};

std::string Show(const Op& op)
{
    return std::string(1, op.kind) + "(" + std::to_string(op.a) + "," + std::to_string(op.b) + ")";
}

// Every pen change and line in order; polylines as moves and lines.
class OpCanvas : public BlankCanvas {
public:
    void SetPen(const PenChange& change) override
    {
        ops.push_back({'P', change.colour ? static_cast<long>(*change.colour) : -1, change.width.value_or(-1)});
    }
    void MoveTo(int x, int y) override { ops.push_back({'M', x, y}); }
    void LineTo(int x, int y) override { ops.push_back({'L', x, y}); }
    void Polyline(std::span<const CanvasPoint> points) override { Canvas::Polyline(points); }

    std::vector<Op> ops;
};

void CompareOps(const std::vector<Op>& got, const std::vector<Op>& want, const std::string& what)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    if (i == got.size() && i == want.size())
        return;
    const std::string gotText = i < got.size() ? Show(got[i]) : "the end";
    const std::string wantText = i < want.size() ? Show(want[i]) : "the end";
    FUZZ_CHECK(false, what + ": drawing " + std::to_string(i) + " is " + gotText + ", expected " + wantText);
}

using Mask = const std::vector<uint8_t>*;  // nullptr: every entry

// The viewer's calls this target makes, all here.
class Viewer {
public:
    enum class Loaded { Read, Damaged, Unreadable };
    Loaded Load()
    {
        try {
            index_.Load("ridemap.dat");
        } catch (const DamagedDatabase&) {
            return Loaded::Damaged;
        } catch (const IoError&) {
            return Loaded::Unreadable;
        }
        return Loaded::Read;
    }
    // (code, position, length) of each entry.
    std::vector<std::tuple<uint16_t, size_t, uint16_t>> Table() const
    {
        std::vector<std::tuple<uint16_t, size_t, uint16_t>> entries;
        for (const RouteEntry& e : index_.Table())
            entries.emplace_back(e.code, static_cast<size_t>(e.position), e.length);
        return entries;
    }
    // By the index's lookup, and by the plain search of the table.
    std::pair<std::optional<size_t>, std::optional<size_t>> Find(uint16_t code) const
    {
        return {index_.Find(code), FindRoute(index_.Table(), code)};
    }
    std::vector<size_t> HitTest(int x, int y, Mask shown) const
    {
        return index_.HitTest(x, y, shown ? RouteMask(*shown) : RouteMask());
    }
    std::vector<Op> DrawAll(Colour colour, int width, Mask shown) const
    {
        OpCanvas canvas;
        index_.DrawAll(canvas, colour, width, shown ? RouteMask(*shown) : RouteMask());
        return canvas.ops;
    }
    std::vector<Op> DrawEntry(size_t entry) const
    {
        OpCanvas canvas;
        index_.DrawEntry(entry, canvas);
        return canvas.ops;
    }
    std::vector<Op> DrawRoute(uint16_t code, Colour colour) const
    {
        OpCanvas canvas;
        index_.DrawRoute(code, colour, canvas);
        return canvas.ops;
    }
    // The counts of the picture and one pixel beyond each edge, by rows,
    // and the highest count.
    std::pair<std::vector<uint32_t>, uint32_t> Density(Mask shown, int width, int height) const
    {
        RouteDensity density;
        density.Count(index_, shown ? RouteMask(*shown) : RouteMask(), width, height);
        std::vector<uint32_t> counts;
        for (int y = -1; y <= height; ++y)
            for (int x = -1; x <= width; ++x)
                counts.push_back(density.At(x, y));
        return {counts, density.MaxCount()};
    }

    struct Scale {
        std::vector<uint32_t> stops;
        std::vector<uint32_t> legend;
        std::vector<double> positions;  // of the counts asked for
    };
    static constexpr unsigned kStops = DensityScale::kStops;
    static Scale ScaleOf(uint32_t maxCount, const std::vector<uint32_t>& counts)
    {
        const DensityScale scale(maxCount);
        Scale result{{}, scale.LegendCounts(), {}};
        for (unsigned k = 0; k < kStops && maxCount > 0; ++k)
            result.stops.push_back(scale.StopCount(k));
        for (uint32_t c : counts) {
            result.positions.push_back(scale.Position(c));
            (void)scale.ColourOf(c);
        }
        return result;
    }

private:
    RouteIndex index_;
};

class PlainDatabase {
public:
    explicit PlainDatabase(std::string_view bytes)
    {
        for (size_t r = 0; r + 4 <= bytes.size(); r += 4) {
            auto word = [&](size_t at) {
                return static_cast<int>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
            };
            records.push_back({word(r), word(r + 2)});
        }
        for (size_t r = 1; r < records.size(); ++r) {
            if (records[r].x == 0xFFFF)
                entries.push_back({static_cast<uint16_t>(records[r].y), r + 1, 0});
            else if (records[r].x == 0xFFFD && !entries.empty())
                entries.back().length = static_cast<uint16_t>(records[r].y);
        }
    }

    std::optional<size_t> Find(uint16_t code) const
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].code == code)
                return i;
        return std::nullopt;
    }

    // The records of entry i from its marker up to the next entry's marker.
    size_t MarkerOf(size_t i) const { return entries[i].position - 1; }
    size_t EndOf(size_t i) const { return i + 1 < entries.size() ? MarkerOf(i + 1) : records.size(); }

    // The drawing pass over records [from, to).
    void Pass(size_t from, size_t to, int limit, bool stopAtRoute, std::vector<Op>& ops) const
    {
        Record previous{0, 0};
        Record current{0, 0};
        int pen = 0;
        for (size_t r = from; r < to; ++r) {
            previous = current;
            current = records[r];
            const auto [x, y] = current;
            if (x >= 0xFFFD) {
                pen = 1;
                if (x == 0xFFFF && stopAtRoute)
                    break;
                continue;
            }
            if (x > 1200 || y > 787)
                continue;
            if (std::abs(x - previous.x) > limit || std::abs(y - previous.y) > limit)
                pen = 1;
            if (!(previous.x >= 1 && previous.x <= 1198 && previous.y >= 1 && previous.y <= 785))
                pen = 1;
            if (pen == 1) {
                ops.push_back({'M', x, y});
                pen = 2;
            }
            if (pen == 2)
                ops.push_back({'L', x, y});
        }
    }

    std::vector<size_t> HitTest(long long x, long long y, Mask shown) const
    {
        std::vector<size_t> hits;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (shown && !(*shown)[i])
                continue;
            for (size_t r = entries[i].position; r < records.size(); ++r) {
                if (std::llabs(records[r].x - x) <= 2 && std::llabs(records[r].y - y) <= 2) {
                    hits.push_back(i);
                    break;
                }
                if (records[r].x == 0xFFFF)
                    break;
            }
        }
        return hits;
    }

    std::vector<Record> records;
    std::vector<Entry> entries;
};

int PlainJumpLimit(uint16_t code)
{
    return code == 401 ? 100 : code == 1216 ? 40 : 30;
}

// The pixels each shown route covers, counted once per route.
std::vector<uint32_t> PlainDensity(const PlainDatabase& db, Mask shown, int width, int height)
{
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint32_t> counts(pixels, 0);
    std::vector<size_t> lastRoute(pixels, SIZE_MAX);
    std::vector<Op> ops;
    for (size_t i = 0; i < db.entries.size(); ++i) {
        if (shown && !(*shown)[i])
            continue;
        ops.clear();
        db.Pass(db.MarkerOf(i), db.EndOf(i), 30, false, ops);
        auto count = [&](long x, long y) {
            if (x < 0 || y < 0 || x >= width || y >= height)
                return;
            const size_t p = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            if (lastRoute[p] != i) {
                lastRoute[p] = i;
                ++counts[p];
            }
        };
        long penX = 0, penY = 0;
        for (const Op& op : ops) {
            if (op.kind == 'L') {
                // Bresenham's line from the pen to the point, without the point.
                long x = penX, y = penY;
                const long dx = std::labs(op.a - x), dy = -std::labs(op.b - y);
                const long sx = x < op.a ? 1 : -1, sy = y < op.b ? 1 : -1;
                long error = dx + dy;
                while (x != op.a || y != op.b) {
                    count(x, y);
                    count(x + 1, y);
                    count(x, y + 1);
                    count(x + 1, y + 1);
                    const long twice = 2 * error;
                    if (twice >= dy) {
                        error += dy;
                        x += sx;
                    }
                    if (twice <= dx) {
                        error += dx;
                        y += sy;
                    }
                }
            }
            penX = op.a;
            penY = op.b;
        }
    }
    return counts;
}

unsigned __int128 Power(uint64_t base, unsigned exponent)
{
    unsigned __int128 result = 1;
    while (exponent-- > 0)
        result *= base;
    return result;
}

// The legend's stops and the positions of counts around them.
void CheckScale(uint32_t maxCount)
{
    const std::string of = "a highest count of " + std::to_string(maxCount);
    std::vector<uint32_t> stops;
    for (unsigned k = 0; k < Viewer::kStops && maxCount > 0; ++k) {
        // The least count in 1..M with c^4 >= M^k.
        uint64_t low = 1, high = maxCount;
        while (low < high) {
            const uint64_t mid = low + (high - low) / 2;
            if (Power(mid, 4) >= Power(maxCount, k))
                high = mid;
            else
                low = mid + 1;
        }
        stops.push_back(static_cast<uint32_t>(low));
    }
    std::vector<uint32_t> legend;
    for (uint32_t stop : stops)
        if (legend.empty() || stop > legend.back())
            legend.push_back(stop);
    std::vector<uint32_t> counts = {0, 1, 2, maxCount - 1, maxCount};
    for (uint32_t stop : stops)
        for (int64_t c = int64_t{stop} - 1; c <= int64_t{stop} + 1; ++c)
            if (c >= 0 && c <= maxCount)
                counts.push_back(static_cast<uint32_t>(c));
    std::sort(counts.begin(), counts.end());
    const Viewer::Scale scale = Viewer::ScaleOf(maxCount, counts);
    for (size_t k = 0; k < stops.size(); ++k)
        FUZZ_CHECK(scale.stops.size() == stops.size() && scale.stops[k] == stops[k],
                   of + ": stop " + std::to_string(k) + " expected at " + std::to_string(stops[k]));
    FUZZ_CHECK(scale.legend == legend, of + ": the legend's counts");
    double before = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const uint32_t c = counts[i];
        const double position = scale.positions[i];
        const std::string at = of + ", count " + std::to_string(c) + " at " + std::to_string(position);
        FUZZ_CHECK(position >= before && position >= 0 && position <= 1, at + ": out of order");
        before = position;
        if (c <= 1 || maxCount <= 1) {
            FUZZ_CHECK(position == 0, at);
            continue;
        }
        if (c >= maxCount) {
            FUZZ_CHECK(position == 1, at);
            continue;
        }
        // The last stop the count reaches, and only that one's band.
        unsigned k = 0;
        while (k + 1 < Viewer::kStops && Power(c, 4) >= Power(maxCount, k + 1))
            ++k;
        FUZZ_CHECK(position >= k / 4.0 && position < (k + 1) / 4.0, at + ": outside the band of stop " + std::to_string(k));
        if (Power(c, 4) == Power(maxCount, k))
            FUZZ_CHECK(position == k / 4.0, at + ": not on its stop");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    const std::string_view bytes = AsText(data, size);
    WriteInputFile("ridemap.dat", bytes);
    const PlainDatabase db(bytes);

    Viewer viewer;
    switch (viewer.Load()) {
    case Viewer::Loaded::Damaged:
        FUZZ_CHECK(size >= 4 && std::memcmp(data, "MRV!", 4) != 0, "a database with its signature refused");
        return 0;
    case Viewer::Loaded::Unreadable:
        FUZZ_CHECK(size < 4, "a database of whole records refused");
        return 0;
    case Viewer::Loaded::Read:
        break;
    }
    FUZZ_CHECK(size >= 4 && std::memcmp(data, "MRV!", 4) == 0, "a database without its signature read");

    // The table and the code lookup.
    const auto table = viewer.Table();
    FUZZ_CHECK(table.size() == db.entries.size(), "the table has " + std::to_string(table.size()) + " entries, expected "
                                                      + std::to_string(db.entries.size()));
    for (size_t i = 0; i < table.size(); ++i)
        FUZZ_CHECK(table[i] == std::tuple(db.entries[i].code, db.entries[i].position, db.entries[i].length),
                   "table entry " + std::to_string(i) + " differs");
    std::vector<uint16_t> codes = {0, 1, 401, 1216, 19999, 0xFFFF};
    for (size_t i = 0; i < db.entries.size() && i < 24; ++i)
        codes.push_back(db.entries[i].code);
    for (uint16_t code : codes) {
        const auto [found, searched] = viewer.Find(code);
        FUZZ_CHECK(found == db.Find(code), "the code lookup of " + std::to_string(code));
        FUZZ_CHECK(searched == db.Find(code), "the table search for " + std::to_string(code));
    }

    // Masks: every other entry, and one from the input's first bytes.
    std::vector<uint8_t> alternate(db.entries.size()), chosen(db.entries.size());
    for (size_t i = 0; i < db.entries.size(); ++i) {
        alternate[i] = i % 2 == 0;
        chosen[i] = size > 4 ? (data[4 + i % (size - 4)] >> (i % 7)) & 1 : i % 3 == 0;
    }

    // Clicks.
    std::vector<std::pair<long long, long long>> clicks = {
        {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, 0}, {0, INT_MAX}, {INT_MAX, 0}, {-1, INT_MAX},
        {-3, -3}, {-2, -2}, {-1, 0}, {0, 0}, {1200, 787}, {1202, 789}, {1203, 790}, {1205, 813},
        {1206, 0}, {1207, 815}, {1208, 816}, {1210, 400}, {65533, 3}, {65534, 65534}, {65535, 42}};
    const int cellColumn = size > 1 ? data[1] % 152 : 75;
    const int cellRow = size > 2 ? data[2] % 103 : 50;
    for (int o = -3; o <= 3; ++o) {
        clicks.push_back({8 * cellColumn + o, 8 * cellRow + o});
        clicks.push_back({8 * cellColumn + o, 8 * cellRow - o});
    }
    const size_t step = std::max<size_t>(1, db.records.size() / 48);
    for (size_t r = 1; r < db.records.size(); r += step) {
        const auto [x, y] = db.records[r];
        for (auto [dx, dy] : {std::pair{0, 0}, {2, 2}, {-2, -2}, {3, 0}, {0, -3}, {2, -3}, {-3, 2}})
            clicks.push_back({x + dx, y + dy});
    }
    for (auto [x, y] : clicks) {
        const std::string at = "a click at " + std::to_string(x) + "," + std::to_string(y);
        for (Mask mask : {Mask(nullptr), Mask(&alternate), Mask(&chosen)})
            FUZZ_CHECK(viewer.HitTest(static_cast<int>(x), static_cast<int>(y), mask) == db.HitTest(x, y, mask),
                       at + (mask == &alternate ? " with every other route" : mask ? " with a mask" : ""));
    }

    // The drawings.
    {
        std::vector<Op> want = {{'P', 0xFF0000, 2}};
        db.Pass(1, db.records.size(), 30, false, want);
        CompareOps(viewer.DrawAll(0xFF0000, 2, nullptr), want, "all routes");
    }
    for (Mask mask : {&alternate, &chosen}) {
        std::vector<Op> want = {{'P', 0xFF7070, 1}};
        // An empty mask, of an empty table, takes everything there is.
        if (mask->empty())
            db.Pass(1, db.records.size(), 30, false, want);
        for (size_t i = 0; i < db.entries.size(); ++i)
            if ((*mask)[i])
                db.Pass(db.MarkerOf(i), db.EndOf(i), 30, false, want);
        CompareOps(viewer.DrawAll(0xFF7070, 1, mask), want, "the shown routes");
    }
    for (size_t i = 0; i < db.entries.size() && i < 24; ++i) {
        std::vector<Op> want;
        db.Pass(db.MarkerOf(i), db.EndOf(i), 30, false, want);
        CompareOps(viewer.DrawEntry(i), want, "entry " + std::to_string(i));
    }
    for (uint16_t code : codes) {
        std::vector<Op> want;
        if (const std::optional<size_t> entry = db.Find(code)) {
            want.push_back({'P', 0x006000, 3});
            db.Pass(db.entries[*entry].position, db.records.size(), PlainJumpLimit(code), true, want);
        }
        CompareOps(viewer.DrawRoute(code, 0x006000), want, "route " + std::to_string(code));
    }

    // Density over a picture as wide or as high as the map, or smaller, so
    // that routes are cut off at every edge; a whole map per input would
    // slow the search tenfold, and even a strip of it threefold.
    const int width = size % 6 == 0 ? 1201 : data[size - 1] % 97;
    const int height = size % 6 == 1 ? 788 : data[size - 2] % 61;
    for (Mask mask : {Mask(nullptr), Mask(&chosen)}) {
        const auto [counts, highest] = viewer.Density(mask, width, height);
        const std::vector<uint32_t> want = PlainDensity(db, mask, width, height);
        uint32_t most = 0;
        size_t i = 0;
        for (int y = -1; y <= height; ++y)
            for (int x = -1; x <= width; ++x, ++i) {
                const bool inside = x >= 0 && y >= 0 && x < width && y < height;
                const uint32_t expected = inside ? want[static_cast<size_t>(y) * width + x] : 0;
                most = std::max(most, expected);
                FUZZ_CHECK(counts[i] == expected, "density at " + std::to_string(x) + "," + std::to_string(y) + " is "
                                                      + std::to_string(counts[i]) + ", expected "
                                                      + std::to_string(expected));
            }
        FUZZ_CHECK(highest == most, "the highest density count");
        CheckScale(most);
    }
    if (size >= 8) {
        uint32_t own;
        std::memcpy(&own, data + size - 8, 4);
        CheckScale(own);
        CheckScale(own >> 16);
    }
    return 0;
}
