#include "ridemap/route_index.h"

#include "common/geodesy.h"
#include "common/routedb.h"

#include <cstdlib>
#include <span>

namespace {

constexpr int kAllRoutesJumpLimit = 30;
constexpr int kSingleRoutePenWidth = 3;

// The three markers are the largest values a first word can hold.
static_assert(kLengthMarker < kBreakMarker && kBreakMarker < kRouteMarker
              && kRouteMarker == 0xFFFF && kLengthMarker == 0xFFFD);

bool IsMarker(uint16_t first)
{
    return first >= kLengthMarker;
}

// |a - b| <= limit in one unsigned comparison.
bool Near(int a, int b, unsigned limit)
{
    return static_cast<unsigned>(a - b) + limit <= 2 * limit;
}

bool InInnerArea(int x, int y)
{
    return (static_cast<unsigned>(x - 1) <= kMapMaxX - 3) & (static_cast<unsigned>(y - 1) <= kMapMaxY - 3);
}

// The last point taken, and whether the next one may join it: the pen is
// down and the record before the next one is that point, inside the inner
// area. A marker or a skipped point in between rules it out.
struct PenState {
    int x = 0;
    int y = 0;
    bool joinable = false;
};

// Appends the points from p on while each joins the one before and the run
// has room (markers lie beyond the map too); returns the first record left.
// Nearly every record ends here: kept out of line and free of calls, its
// state stays in registers.
[[gnu::noinline]] const unsigned char* TakeJoining(const unsigned char* p, const unsigned char* end,
                                                   unsigned limit, PenState& state, CanvasPoint* run,
                                                   size_t& size, size_t capacity)
{
    int px = state.x;
    int py = state.y;
    bool joinable = state.joinable;
    size_t n = size;
    for (; p != end; p += 4) {
        const RouteRecord current = DecodeRouteRecord(p);
        const int x = current.first;
        const int y = current.second;
        if (x > kMapMaxX || y > kMapMaxY || n == capacity || !joinable || !Near(x, px, limit)
            || !Near(y, py, limit))
            break;
        run[n++] = {x, y};  // LineTo
        px = x;
        py = y;
        joinable = InInnerArea(x, y);
    }
    state = {px, py, joinable};
    size = n;
    return p;
}

// The pen-up rules shared by both drawings: a point joins the one before
// only when it stays within the jump limit and the record before it lies
// inside the map's inner area (so markers, skipped points and the outermost
// rows and columns never start a line).
//
// Each polyline goes to the canvas in one call once it is complete.
class PenTracker {
public:
    PenTracker(Canvas& canvas, int jumpLimit) : canvas_(canvas), jumpLimit_(jumpLimit), run_(4096) {}
    ~PenTracker() { Flush(runSize_); }
    PenTracker(const PenTracker&) = delete;
    PenTracker& operator=(const PenTracker&) = delete;

    // Takes the records in the bytes one after another. A marker lifts the
    // pen and goes to onMarker(marker, its index among them), which returns
    // false to stop there. Returns false when stopped.
    template <typename OnMarker>
    [[gnu::always_inline]] bool Take(std::span<const unsigned char> records, OnMarker&& onMarker)
    {
        const unsigned limit = static_cast<unsigned>(jumpLimit_);
        const unsigned char* const begin = records.data();
        const unsigned char* const end = begin + records.size();
        const unsigned char* p = begin;
        for (;;) {
            p = TakeJoining(p, end, limit, state_, run_.data(), runSize_, run_.size());
            if (p == end)
                return true;
            // Anything else, one record.
            const RouteRecord current = DecodeRouteRecord(p);
            const int x = current.first;
            const int y = current.second;
            p += 4;
            if (x > kMapMaxX || y > kMapMaxY) {
                state_.joinable = false;
                if (IsMarker(current.first) && !onMarker(current, static_cast<size_t>(p - begin) / 4 - 1))
                    return false;
                continue;
            }
            if (runSize_ + 2 > run_.size())
                run_.resize(2 * run_.size());
            if (!state_.joinable || !Near(x, state_.x, limit) || !Near(y, state_.y, limit)) {
                Flush(runSize_);
                runSize_ = 0;
                run_[runSize_++] = {x, y};  // MoveTo
            }
            run_[runSize_++] = {x, y};  // LineTo
            state_ = {x, y, InInnerArea(x, y)};
        }
    }

private:
    void Flush(size_t size)
    {
        if (size > 0)
            canvas_.Polyline(std::span<const CanvasPoint>(run_.data(), size));
    }

    Canvas& canvas_;
    int jumpLimit_;
    PenState state_;
    // The polyline so far: its first runSize_ points.
    std::vector<CanvasPoint> run_;
    size_t runSize_ = 0;
};

// The record as the reader just stored it, one word at a time: the reader
// writes two 16-bit words, and loading them as one 32-bit value (which the
// compiler likes to do) stalls on every record until the stores complete.
RouteRecord Fresh(const RouteRecord& record)
{
    return {*static_cast<const volatile uint16_t*>(&record.first),
            *static_cast<const volatile uint16_t*>(&record.second)};
}

}  // namespace

DamagedDatabase::DamagedDatabase()
    : std::runtime_error("Файл ridemap.dat повреждён!")
{
}

int JumpLimit(uint16_t code)
{
    if (code == 401)
        return 100;
    if (code == 1216)
        return 40;
    return kAllRoutesJumpLimit;
}

void LoadAndDrawRoutes(const std::string& path, RouteTable& table, Canvas& canvas, Colour colour,
                       int penWidth)
{
    table.clear();
    RouteDatabaseReader reader(path);
    if (!reader.HasSignature())
        throw DamagedDatabase();
    canvas.SetPen({.colour = colour, .width = penWidth});
    PenTracker pen(canvas, kAllRoutesJumpLimit);
    // The whole file is read anyway, so the records are taken a buffer at a
    // time rather than one call each.
    for (std::span<const unsigned char> block = reader.NextRecords(); !block.empty();
         block = reader.NextRecords()) {
        // A route's position is the number of the record after its marker.
        const uint32_t after = reader.Position() - static_cast<uint32_t>(block.size() / 4) + 1;
        pen.Take(block, [&](RouteRecord marker, size_t index) {
            if (marker.first == kRouteMarker)
                table.push_back({marker.second, static_cast<int32_t>(after + index), 0});
            else if (marker.first == kLengthMarker && !table.empty())
                table.back().length = marker.second;
            return true;
        });
    }
}

void DrawRoute(const std::string& path, const RouteTable& table, uint16_t code, Colour colour,
               Canvas& canvas)
{
    std::optional<size_t> index = FindRoute(table, code);
    if (!index)
        return;
    RouteDatabaseReader reader(path);
    reader.Seek(static_cast<uint32_t>(table[*index].position));
    canvas.SetPen({.colour = colour, .width = kSingleRoutePenWidth});
    PenTracker pen(canvas, JumpLimit(code));
    // Up to the next route's marker.
    for (std::span<const unsigned char> block = reader.NextRecords(); !block.empty();
         block = reader.NextRecords()) {
        if (!pen.Take(block, [](RouteRecord marker, size_t) { return marker.first != kRouteMarker; }))
            break;
    }
}

std::optional<size_t> FindRoute(const RouteTable& table, uint16_t code)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].code == code)
            return i;
    return std::nullopt;
}

uint16_t RouteLength(const RouteTable& table, uint16_t code)
{
    std::optional<size_t> index = FindRoute(table, code);
    return index ? table[*index].length : 0;
}

std::vector<uint16_t> HitTest(const std::string& path, const RouteTable& table, int x, int y)
{
    std::vector<uint16_t> hits;
    RouteDatabaseReader reader(path);
    for (const RouteEntry& entry : table) {
        // Routes follow each other, so a route read to its end leaves the
        // reader at the next one's position; seeking only when it does not
        // keeps the read buffer.
        const uint32_t position = static_cast<uint32_t>(entry.position);
        if (reader.Position() != position)
            reader.Seek(position);
        RouteRecord stored;
        while (reader.Next(stored)) {
            const RouteRecord record = Fresh(stored);
            if (std::abs(record.first - x) <= 2 && std::abs(record.second - y) <= 2) {
                hits.push_back(entry.code);
                break;
            }
            if (record.first == kRouteMarker)
                break;
        }
    }
    return hits;
}
