#include "ridemap/route_index.h"

#include "common/geodesy.h"
#include "common/routedb.h"

#include <cstdlib>

namespace {

constexpr int kAllRoutesJumpLimit = 30;
constexpr int kSingleRoutePenWidth = 3;

bool IsMarker(uint16_t first)
{
    return first == kRouteMarker || first == kBreakMarker || first == kLengthMarker;
}

// The pen-up rules shared by both drawings: a point joins the one before
// only when it stays within the jump limit and the record before it lies
// inside the map's inner area (so markers, skipped points and the outermost
// rows and columns never start a line).
//
// Each polyline goes to the canvas in one call once it is complete.
class PenTracker {
public:
    PenTracker(Canvas& canvas, int jumpLimit) : canvas_(canvas), jumpLimit_(jumpLimit)
    {
        run_.reserve(4096);
    }
    ~PenTracker() { Flush(); }
    PenTracker(const PenTracker&) = delete;
    PenTracker& operator=(const PenTracker&) = delete;

    [[gnu::always_inline]] void Take(RouteRecord current)
    {
        RouteRecord previous = previous_;
        previous_ = current;
        if (IsMarker(current.first)) {
            penState_ = 1;
            return;
        }
        if (current.first > kMapMaxX || current.second > kMapMaxY)
            return;
        const int x = current.first;
        const int y = current.second;
        const int px = previous.first;
        const int py = previous.second;
        if (std::abs(x - px) > jumpLimit_ || std::abs(y - py) > jumpLimit_)
            penState_ = 1;
        if (px < 1 || px > kMapMaxX - 2 || py < 1 || py > kMapMaxY - 2)
            penState_ = 1;
        if (penState_ == 1) {
            Flush();
            run_.push_back({x, y});  // MoveTo
            penState_ = 2;
        }
        if (penState_ == 2)
            run_.push_back({x, y});  // LineTo
    }

private:
    void Flush()
    {
        if (!run_.empty())
            canvas_.Polyline(run_);
        run_.clear();
    }

    std::vector<CanvasPoint> run_;
    Canvas& canvas_;
    int jumpLimit_;
    RouteRecord previous_{0, 0};
    int penState_ = 0;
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
    RouteRecord stored;
    while (reader.Next(stored)) {
        const RouteRecord record = Fresh(stored);
        if (record.first == kRouteMarker) {
            table.push_back({record.second, static_cast<int32_t>(reader.Position()), 0});
        } else if (record.first == kLengthMarker && !table.empty()) {
            table.back().length = record.second;
        }
        pen.Take(record);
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
    RouteRecord stored;
    while (reader.Next(stored)) {
        const RouteRecord record = Fresh(stored);
        pen.Take(record);
        if (record.first == kRouteMarker)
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
