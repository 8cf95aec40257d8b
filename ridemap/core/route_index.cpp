// ridemap.dat is read once into memory and read again only when its stamp
// (inode, size, times) changes. Three structures sit on the file's bytes:
//
// - the route table: one entry per route marker, in file order, with the
//   route's position (the record after the marker) and its length;
// - a lookup by code, for drawing "the first route with this code";
// - a spatial index: the map is cut into 8 x 8 pixel cells, and each cell
//   lists, in ascending order, the numbers of the records inside it (a
//   counting sort over the file: count per cell, prefix sums, then fill).
//
// A click tests the records within 2 pixels of a point, so it reads the
// lists of at most 2 x 2 cells. As records stand in file order, one route's
// records in a cell follow each other: after a match the rest of that route
// is skipped, and the route's entry is found by binary search over the
// positions. Points outside the indexed area (which the compiler never
// writes) are tested by the plain pass over every route, the same rule.
//
// Drawing feeds the records to the pen-up rules in file order; with a mask,
// each run of shown routes is fed from its marker, which lifts the pen just
// as it does in the pass over the whole file.
//
// The pen-up rules. A route's records are joined into lines, but a point
// joins the one before it only when neither coordinate moved by more than
// the jump limit and the record before it lies inside the map's inner area; a
// marker, a length, a break or a point on the outermost rows and columns
// lifts the pen. So the gaps of a recording (a tunnel, a train ride, a
// device switched off) stay gaps instead of straight lines across the map.
// The whole map draws with a limit of 30 pixels. A single ride drawn alone
// (JumpLimit) keeps 30 too, except the two ride codes with a jump limit of
// their own: ride 401 (100 pixels) and ride 1216 (40 pixels), whose tracks
// would otherwise break up where they are drawn alone.
#include "ridemap/core/route_index.h"

#include "ridemap/core/window_layout.h"

#include "common/geodesy.h"
#include "common/routedb.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace {

constexpr int kAllRoutesJumpLimit = 30;
constexpr int kSingleRoutePenWidth = 3;

// The indexed area: 8 x 8 pixel cells over x 0..1207 and y 0..815, which
// takes in every point within 2 pixels of the window's map area.
constexpr int kCellShift = 3;
constexpr int kCell = 1 << kCellShift;
constexpr int kGridColumns = 151;
constexpr int kGridRows = 102;
constexpr int kGridWidth = kGridColumns * kCell;
constexpr int kGridHeight = kGridRows * kCell;
static_assert(kGridWidth > kMapMaxX + 2 && kGridHeight > layout::kWindowHeight + 2);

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
    // The run buffer is the caller's, so that drawing many routes one by one
    // does not allocate one each time.
    PenTracker(Canvas& canvas, int jumpLimit, std::vector<CanvasPoint>& run)
        : canvas_(canvas), jumpLimit_(jumpLimit), run_(run)
    {
        if (run_.size() < 4096)
            run_.resize(4096);
    }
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
    std::vector<CanvasPoint>& run_;
    size_t runSize_ = 0;
};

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

void RouteIndex::Load(const std::string& path)
{
    RouteDatabaseImage image = ReadRouteDatabase(path);
    if (!image.HasSignature())
        throw DamagedDatabase();
    bytes_ = std::move(image.bytes);
    stamp_ = image.stamp;
    BuildTable();
    // The spatial index waits for the first hit test, or BuildSpatialIndex.
    cellStart_.clear();
    cellRecords_.clear();
}

bool RouteIndex::Changed(const std::string& path) const
{
    return !stamp_ || StampOfFile(path) != stamp_;
}

void RouteIndex::BuildTable()
{
    table_.clear();
    const size_t records = bytes_.size() / 4;
    for (size_t r = 1; r < records; ++r) {
        const RouteRecord record = DecodeRouteRecord(bytes_.data() + 4 * r);
        if (record.first == kRouteMarker)
            table_.push_back({record.second, static_cast<int32_t>(r + 1), 0});
        else if (record.first == kLengthMarker && !table_.empty())
            table_.back().length = record.second;
    }
    byCode_.clear();
    byCode_.reserve(table_.size());
    for (size_t i = 0; i < table_.size(); ++i)
        byCode_.push_back({table_[i].code, static_cast<uint32_t>(i)});
    // Stable, so the first entry of a code comes first.
    std::stable_sort(byCode_.begin(), byCode_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void RouteIndex::BuildSpatialIndex() const
{
    if (cellStart_.empty())
        BuildCells();
}

void RouteIndex::BuildCells() const
{
    cellStart_.assign(kGridColumns * kGridRows + 1, 0);
    cellRecords_.clear();
    if (table_.empty())
        return;
    // Only the routes' records: anything before the first marker belongs to none.
    const size_t first = static_cast<size_t>(table_.front().position);
    const size_t records = bytes_.size() / 4;
    auto cellOf = [](RouteRecord record) -> int {
        if (record.first >= kGridWidth || record.second >= kGridHeight)
            return -1;
        return (record.second >> kCellShift) * kGridColumns + (record.first >> kCellShift);
    };
    for (size_t r = first; r < records; ++r) {
        const int cell = cellOf(DecodeRouteRecord(bytes_.data() + 4 * r));
        if (cell >= 0)
            ++cellStart_[static_cast<size_t>(cell) + 1];
    }
    for (size_t c = 1; c < cellStart_.size(); ++c)
        cellStart_[c] += cellStart_[c - 1];
    cellRecords_.resize(cellStart_.back());
    std::vector<uint32_t> next(cellStart_.begin(), cellStart_.end() - 1);
    for (size_t r = first; r < records; ++r) {
        const int cell = cellOf(DecodeRouteRecord(bytes_.data() + 4 * r));
        if (cell >= 0)
            cellRecords_[next[static_cast<size_t>(cell)]++] = static_cast<uint32_t>(r);
    }
}

std::optional<size_t> RouteIndex::Find(uint16_t code) const
{
    auto it = std::lower_bound(byCode_.begin(), byCode_.end(), code,
                               [](const auto& entry, uint16_t value) { return entry.first < value; });
    if (it == byCode_.end() || it->first != code)
        return std::nullopt;
    return it->second;
}

std::span<const unsigned char> RouteIndex::Records(size_t first, size_t end) const
{
    return {bytes_.data() + 4 * first, 4 * (end - first)};
}

size_t RouteIndex::EndOf(size_t entry) const
{
    return entry + 1 < table_.size() ? static_cast<size_t>(table_[entry + 1].position) - 1 : bytes_.size() / 4;
}

size_t RouteIndex::EntryOf(size_t record) const
{
    auto it = std::upper_bound(table_.begin(), table_.end(), record, [](size_t r, const RouteEntry& entry) {
        return r < static_cast<size_t>(entry.position);
    });
    return static_cast<size_t>(it - table_.begin()) - 1;
}

void RouteIndex::DrawAll(Canvas& canvas, Colour colour, int penWidth, RouteMask shown) const
{
    canvas.SetPen({.colour = colour, .width = penWidth});
    PenTracker pen(canvas, kAllRoutesJumpLimit, run_);
    auto any = [](RouteRecord, size_t) { return true; };
    if (shown.empty()) {
        if (bytes_.size() > 4)
            pen.Take(Records(1, bytes_.size() / 4), any);
        return;
    }
    for (size_t i = 0; i < table_.size();) {
        if (!shown[i]) {
            ++i;
            continue;
        }
        // A run of shown routes, from the first one's marker.
        size_t last = i;
        while (last + 1 < table_.size() && shown[last + 1])
            ++last;
        pen.Take(Records(static_cast<size_t>(table_[i].position) - 1, EndOf(last)), any);
        i = last + 1;
    }
}

void RouteIndex::DrawEntry(size_t entry, Canvas& canvas) const { DrawEntry(entry, canvas, run_); }

void RouteIndex::DrawEntry(size_t entry, Canvas& canvas, std::vector<CanvasPoint>& run) const
{
    if (entry >= table_.size())
        return;
    PenTracker pen(canvas, kAllRoutesJumpLimit, run);
    pen.Take(Records(static_cast<size_t>(table_[entry].position) - 1, EndOf(entry)),
             [](RouteRecord, size_t) { return true; });
}

void RouteIndex::DrawRoute(uint16_t code, Colour colour, Canvas& canvas) const
{
    const std::optional<size_t> entry = Find(code);
    if (!entry)
        return;
    canvas.SetPen({.colour = colour, .width = kSingleRoutePenWidth});
    PenTracker pen(canvas, JumpLimit(code), run_);
    pen.Take(Records(static_cast<size_t>(table_[*entry].position), EndOf(*entry)),
             [](RouteRecord, size_t) { return true; });
}

std::vector<size_t> RouteIndex::HitTest(int x, int y, RouteMask shown) const
{
    std::vector<size_t> hits;
    // Records are unsigned: the parts of the square left of or above 0 hold none.
    const int64_t left = std::max<int64_t>(int64_t{x} - 2, 0);
    const int64_t top = std::max<int64_t>(int64_t{y} - 2, 0);
    const int64_t right = int64_t{x} + 2;
    const int64_t bottom = int64_t{y} + 2;
    if (right < 0 || bottom < 0)
        return hits;
    if (right >= kGridWidth || bottom >= kGridHeight)
        return HitTestEveryRecord(x, y, shown);
    BuildSpatialIndex();
    const unsigned char* const bytes = bytes_.data();
    for (int64_t row = top >> kCellShift; row <= bottom >> kCellShift; ++row) {
        for (int64_t column = left >> kCellShift; column <= right >> kCellShift; ++column) {
            const size_t cell = static_cast<size_t>(row * kGridColumns + column);
            const uint32_t* r = cellRecords_.data() + cellStart_[cell];
            const uint32_t* const end = cellRecords_.data() + cellStart_[cell + 1];
            while (r != end) {
                const RouteRecord record = DecodeRouteRecord(bytes + 4 * size_t{*r});
                if (std::abs(record.first - x) > 2 || std::abs(record.second - y) > 2) {
                    ++r;
                    continue;
                }
                const size_t entry = EntryOf(*r);
                if (shown.empty() || shown[entry])
                    hits.push_back(entry);
                const size_t routeEnd = EndOf(entry);
                while (r != end && *r < routeEnd)
                    ++r;
            }
        }
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    return hits;
}

std::span<const unsigned char> RouteIndex::EntryRecords(size_t entry) const
{
    return Records(static_cast<size_t>(table_[entry].position), EndOf(entry));
}

std::vector<std::pair<uint32_t, uint32_t>> RouteIndex::RecordsNear(int x, int y, RouteMask shown) const
{
    std::vector<uint32_t> records;
    auto near = [x, y](RouteRecord record) {
        return std::abs(record.first - x) <= 2 && std::abs(record.second - y) <= 2;
    };
    const int64_t right = int64_t{x} + 2;
    const int64_t bottom = int64_t{y} + 2;
    if (right < 0 || bottom < 0 || table_.empty())
        return {};
    if (right >= kGridWidth || bottom >= kGridHeight) {
        // Beyond the cells: every route's records, as the plain hit test reads them.
        const size_t end = bytes_.size() / 4;
        for (size_t r = static_cast<size_t>(table_.front().position); r < end; ++r)
            if (near(DecodeRouteRecord(bytes_.data() + 4 * r)))
                records.push_back(static_cast<uint32_t>(r));
    } else {
        BuildSpatialIndex();
        const int64_t left = std::max<int64_t>(int64_t{x} - 2, 0);
        const int64_t top = std::max<int64_t>(int64_t{y} - 2, 0);
        for (int64_t row = top >> kCellShift; row <= bottom >> kCellShift; ++row)
            for (int64_t column = left >> kCellShift; column <= right >> kCellShift; ++column) {
                const size_t cell = static_cast<size_t>(row * kGridColumns + column);
                for (uint32_t i = cellStart_[cell]; i < cellStart_[cell + 1]; ++i)
                    if (near(DecodeRouteRecord(bytes_.data() + 4 * size_t{cellRecords_[i]})))
                        records.push_back(cellRecords_[i]);
            }
        std::sort(records.begin(), records.end());
    }
    std::vector<std::pair<uint32_t, uint32_t>> found;
    found.reserve(records.size());
    // Records ascend, so their entries do: one walk along the table.
    size_t entry = 0;
    for (uint32_t r : records) {
        while (entry + 1 < table_.size() && static_cast<size_t>(table_[entry + 1].position) <= r)
            ++entry;
        if (shown.empty() || shown[entry])
            found.emplace_back(static_cast<uint32_t>(entry), r - static_cast<uint32_t>(table_[entry].position));
    }
    return found;
}

// Every record after each route's marker up to and with the next route's
// marker, as a pass over the file compares them.
std::vector<size_t> RouteIndex::HitTestEveryRecord(int x, int y, RouteMask shown) const
{
    std::vector<size_t> hits;
    const size_t records = bytes_.size() / 4;
    for (size_t i = 0; i < table_.size(); ++i) {
        if (!shown.empty() && !shown[i])
            continue;
        for (size_t r = static_cast<size_t>(table_[i].position); r < records; ++r) {
            const RouteRecord record = DecodeRouteRecord(bytes_.data() + 4 * r);
            if (std::abs(record.first - x) <= 2 && std::abs(record.second - y) <= 2) {
                hits.push_back(i);
                break;
            }
            if (record.first == kRouteMarker)
                break;
        }
    }
    return hits;
}

size_t RouteIndex::MemoryBytes() const
{
    return bytes_.capacity() + table_.capacity() * sizeof(RouteEntry)
           + byCode_.capacity() * sizeof(byCode_[0]) + (cellStart_.capacity() + cellRecords_.capacity()) * 4
           + run_.capacity() * sizeof(CanvasPoint);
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
