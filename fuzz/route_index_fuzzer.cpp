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
#include "ridemap/route_density.h"
#include "ridemap/route_index.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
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

    std::vector<size_t> HitTest(long long x, long long y, const std::vector<uint8_t>* shown) const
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
std::vector<uint32_t> PlainDensity(const PlainDatabase& db, const std::vector<uint8_t>* shown, int width, int height)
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
    const DensityScale scale(maxCount);
    const std::string of = "a highest count of " + std::to_string(maxCount);
    if (maxCount == 0) {
        FUZZ_CHECK(scale.LegendCounts().empty(), of + " has a legend");
        return;
    }
    std::vector<uint32_t> stops;
    for (unsigned k = 0; k < DensityScale::kStops; ++k) {
        // The least count in 1..M with c^4 >= M^k.
        uint64_t low = 1, high = maxCount;
        while (low < high) {
            const uint64_t mid = low + (high - low) / 2;
            if (Power(mid, 4) >= Power(maxCount, k))
                high = mid;
            else
                low = mid + 1;
        }
        FUZZ_CHECK(scale.StopCount(k) == low, of + ": stop " + std::to_string(k) + " at " + std::to_string(scale.StopCount(k))
                                                  + ", expected " + std::to_string(low));
        if (stops.empty() || low > stops.back())
            stops.push_back(static_cast<uint32_t>(low));
    }
    FUZZ_CHECK(scale.LegendCounts() == stops, of + ": the legend's counts");
    std::vector<uint32_t> counts = {0, 1, 2, maxCount - 1, maxCount};
    for (unsigned k = 0; k < DensityScale::kStops; ++k)
        for (int64_t c = int64_t{scale.StopCount(k)} - 1; c <= int64_t{scale.StopCount(k)} + 1; ++c)
            if (c >= 0 && c <= maxCount)
                counts.push_back(static_cast<uint32_t>(c));
    std::sort(counts.begin(), counts.end());
    double before = 0;
    for (uint32_t c : counts) {
        const double position = scale.Position(c);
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
        while (k + 1 < DensityScale::kStops && Power(c, 4) >= Power(maxCount, k + 1))
            ++k;
        FUZZ_CHECK(position >= k / 4.0 && position < (k + 1) / 4.0, at + ": outside the band of stop " + std::to_string(k));
        if (Power(c, 4) == Power(maxCount, k))
            FUZZ_CHECK(position == k / 4.0, at + ": not on its stop");
        (void)scale.ColourOf(c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnterScratchFolder();
    const std::string_view bytes = AsText(data, size);
    WriteInputFile("ridemap.dat", bytes);
    const PlainDatabase db(bytes);

    RouteIndex index;
    try {
        index.Load("ridemap.dat");
    } catch (const DamagedDatabase&) {
        FUZZ_CHECK(size >= 4 && std::memcmp(data, "MRV!", 4) != 0, "a database with its signature refused");
        return 0;
    } catch (const IoError&) {
        FUZZ_CHECK(size < 4, "a database of whole records refused");
        return 0;
    }
    FUZZ_CHECK(size >= 4 && std::memcmp(data, "MRV!", 4) == 0, "a database without its signature read");

    // The table and the code lookup.
    const RouteTable& table = index.Table();
    FUZZ_CHECK(table.size() == db.entries.size(), "the table has " + std::to_string(table.size()) + " entries, expected "
                                                      + std::to_string(db.entries.size()));
    for (size_t i = 0; i < table.size(); ++i)
        FUZZ_CHECK(table[i].code == db.entries[i].code && static_cast<size_t>(table[i].position) == db.entries[i].position
                       && table[i].length == db.entries[i].length,
                   "table entry " + std::to_string(i) + " differs");
    std::vector<uint16_t> codes = {0, 1, 401, 1216, 19999, 0xFFFF};
    for (size_t i = 0; i < db.entries.size() && i < 24; ++i)
        codes.push_back(db.entries[i].code);
    for (uint16_t code : codes) {
        FUZZ_CHECK(index.Find(code) == db.Find(code), "the code lookup of " + std::to_string(code));
        FUZZ_CHECK(FindRoute(table, code) == db.Find(code), "the table search for " + std::to_string(code));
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
        FUZZ_CHECK(index.HitTest(static_cast<int>(x), static_cast<int>(y)) == db.HitTest(x, y, nullptr), at);
        FUZZ_CHECK(index.HitTest(static_cast<int>(x), static_cast<int>(y), alternate) == db.HitTest(x, y, &alternate),
                   at + " with every other route");
        FUZZ_CHECK(index.HitTest(static_cast<int>(x), static_cast<int>(y), chosen) == db.HitTest(x, y, &chosen),
                   at + " with a mask");
    }

    // The drawings.
    {
        OpCanvas canvas;
        index.DrawAll(canvas, 0xFF0000, 2);
        std::vector<Op> want = {{'P', 0xFF0000, 2}};
        db.Pass(1, db.records.size(), 30, false, want);
        CompareOps(canvas.ops, want, "all routes");
    }
    for (const std::vector<uint8_t>* mask : {&alternate, &chosen}) {
        OpCanvas canvas;
        index.DrawAll(canvas, 0xFF7070, 1, *mask);
        std::vector<Op> want = {{'P', 0xFF7070, 1}};
        // An empty mask, of an empty table, takes everything there is.
        if (mask->empty())
            db.Pass(1, db.records.size(), 30, false, want);
        for (size_t i = 0; i < db.entries.size(); ++i)
            if ((*mask)[i])
                db.Pass(db.MarkerOf(i), db.EndOf(i), 30, false, want);
        CompareOps(canvas.ops, want, "the shown routes");
    }
    for (size_t i = 0; i < db.entries.size() && i < 24; ++i) {
        OpCanvas canvas;
        index.DrawEntry(i, canvas);
        std::vector<Op> want;
        db.Pass(db.MarkerOf(i), db.EndOf(i), 30, false, want);
        CompareOps(canvas.ops, want, "entry " + std::to_string(i));
    }
    for (uint16_t code : codes) {
        OpCanvas canvas;
        index.DrawRoute(code, 0x006000, canvas);
        std::vector<Op> want;
        if (const std::optional<size_t> entry = db.Find(code)) {
            want.push_back({'P', 0x006000, 3});
            db.Pass(db.entries[*entry].position, db.records.size(), PlainJumpLimit(code), true, want);
        }
        CompareOps(canvas.ops, want, "route " + std::to_string(code));
    }

    // Density over a picture as wide or as high as the map, or smaller, so
    // that routes are cut off at every edge; a whole map per input would
    // slow the search tenfold.
    const int width = size % 3 == 0 ? 1201 : data[size - 1] % 97;
    const int height = size % 3 == 1 ? 788 : data[size - 2] % 61;
    for (const std::vector<uint8_t>* mask : {static_cast<const std::vector<uint8_t>*>(nullptr),
                                             static_cast<const std::vector<uint8_t>*>(&chosen)}) {
        RouteDensity density;
        density.Count(index, mask ? RouteMask(*mask) : RouteMask(), width, height);
        const std::vector<uint32_t> want = PlainDensity(db, mask, width, height);
        uint32_t most = 0;
        for (int y = -1; y <= height; ++y)
            for (int x = -1; x <= width; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < width && y < height;
                const uint32_t expected = inside ? want[static_cast<size_t>(y) * width + x] : 0;
                most = std::max(most, expected);
                FUZZ_CHECK(density.At(x, y) == expected, "density at " + std::to_string(x) + "," + std::to_string(y) + " is "
                                                             + std::to_string(density.At(x, y)) + ", expected "
                                                             + std::to_string(expected));
            }
        FUZZ_CHECK(density.MaxCount() == most, "the highest density count");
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
