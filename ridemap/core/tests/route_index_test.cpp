/*
 * Checks how a route database is read into an index, drawn on a canvas and searched by point. The
 * fixture writes small route files into a temporary directory, loads them into one shared index
 * and compares the table, the recorded pen moves or the codes found with what is expected. Small
 * cases spell out their results by hand, while crowded random routes are checked against a plain
 * pass over the file's records. Helpers that take routes rewrite the file and load it again, so
 * the index holds the routes of the latest successful load.
 */
#include "ridemap/core/route_index.h"

#include "ridemap/core/tests/recording_canvas.h"

#include "common/ioerror.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

using Ops = std::vector<std::string>;

// One route as it goes into the file. The length is a stored number of its own and need not match
// the body: a route may have length 70 and no points.
struct Route {
    uint16_t code;
    uint16_t length;
    std::vector<RouteRecord> body;
};

class RouteIndexTest : public ::testing::Test {
protected:
    // Creates the file anew at the same path before appending, so nothing of an earlier call
    // remains. The index is untouched until the returned path is loaded.
    std::string Write(const std::vector<Route>& routes)
    {
        CreateRouteDatabase(path_);
        for (const Route& r : routes)
            AppendRoute(path_, r.code, r.length, r.body);
        return path_;
    }

    void LoadAndDraw(const std::string& path, Canvas& canvas, Colour colour, int penWidth)
    {
        index_.Load(path);
        index_.DrawAll(canvas, colour, penWidth);
    }

    // An empty mask shows every route; otherwise the mask holds one flag per table entry, in file
    // order.
    Ops DrawAll(const std::vector<Route>& routes, RouteMask shown = {})
    {
        index_.Load(Write(routes));
        RecordingCanvas canvas;
        index_.DrawAll(canvas, 0xFF0000, 2, shown);
        return Lines(canvas);
    }

    Ops DrawOne(const std::vector<Route>& routes, uint16_t code)
    {
        index_.Load(Write(routes));
        RecordingCanvas canvas;
        index_.DrawRoute(code, 0x0000E0, canvas);
        return Lines(canvas);
    }

    // Turns the table entries found into route codes, in the order the index returns them. It
    // searches whatever was loaded last, so a test loads first.
    std::vector<uint16_t> HitTest(int x, int y, RouteMask shown = {}) const
    {
        std::vector<uint16_t> codes;
        for (size_t entry : index_.HitTest(x, y, shown))
            codes.push_back(index_.Table()[entry].code);
        return codes;
    }

    // Keeps the pen moves and drops the other calls, such as pen colour and width, so expectations
    // list geometry alone.
    static Ops Lines(const RecordingCanvas& canvas)
    {
        Ops ops;
        for (const std::string& op : canvas.ops)
            if (op.rfind("MoveTo", 0) == 0 || op.rfind("LineTo", 0) == 0)
                ops.push_back(op);
        return ops;
    }

    // The order of these members matters, since they are initialised from top to bottom: the path
    // needs the directory, and the table reference needs the index.
    testsupport::TempDir dir_;
    std::string path_ = (dir_.path() / "ridemap.dat").string();
    RouteIndex index_;
    // Bound once for the whole test, so it shows the new routes after every later load without
    // being fetched again.
    const RouteTable& table_ = index_.Table();
};

TEST_F(RouteIndexTest, TableHoldsCodePositionAndLength)
{
    RecordingCanvas canvas;
    LoadAndDraw(Write({{42, 3, {{100, 200}, {101, 200}, kBreakRecord}}, {10005, 70, {}}, {7, 0, {}}}), canvas,
                0xFF0000, 2);
    ASSERT_EQ(table_.size(), 3u);
    EXPECT_EQ(table_[0].code, 42);
    // Positions count records, with the signature as record 0. A route's marker takes two records
    // and the position names the second. The first marker is 1 and 2, its three body records are 3
    // to 5, the next marker is 6 and 7, and as that body is empty the third marker is 8 and 9.
    EXPECT_EQ(table_[0].position, 2);
    EXPECT_EQ(table_[0].length, 3);
    EXPECT_EQ(table_[1].code, 10005);
    EXPECT_EQ(table_[1].position, 7);
    EXPECT_EQ(table_[1].length, 70);
    EXPECT_EQ(table_[2].position, 9);
    EXPECT_EQ(canvas.ops.front(), "PenColour FF0000");
    EXPECT_EQ(canvas.ops[1], "PenWidth 2");
    // Lookups give the entry's place in the table, not its position in the file. An unknown code
    // gives no entry, and a length of 0.
    EXPECT_EQ(FindRoute(table_, 7), 2u);
    EXPECT_EQ(index_.Find(7), 2u);
    EXPECT_FALSE(index_.Find(8));
    EXPECT_FALSE(FindRoute(table_, 8));
    EXPECT_EQ(RouteLength(table_, 10005), 70);
    EXPECT_EQ(RouteLength(table_, 8), 0);
}

TEST_F(RouteIndexTest, SignatureOnlyGivesEmptyTable)
{
    // Loads one route first, so the empty table below shows that a load replaces the old entries
    // instead of adding to them.
    index_.Load(Write({{1, 2, {{5, 5}}}}));
    RecordingCanvas canvas;
    LoadAndDraw(Write({}), canvas, 0xFF0000, 2);
    EXPECT_TRUE(table_.empty());
    EXPECT_TRUE(Lines(canvas).empty());
}

TEST_F(RouteIndexTest, DamagedShortAndMissingFiles)
{
    index_.Load(Write({{1, 2, {{5, 5}}}}));
    // Four bytes that are not the signature count as damage, while a file too short to hold a
    // signature is a reading error.
    testsupport::WriteFile(path_, "MRV?xxxx");
    EXPECT_THROW(index_.Load(path_), DamagedDatabase);
    testsupport::WriteFile(path_, "MRV");
    EXPECT_THROW(index_.Load(path_), IoError);
    std::filesystem::remove(path_);
    try {
        index_.Load(path_);
        // Reached only when the load did not throw, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const IoError& error) {
        EXPECT_STREQ(error.what(), (path_ + ": No such file or directory").c_str());
    }
    // A failed reading keeps what was read before.
    EXPECT_EQ(table_.size(), 1u);
}

TEST_F(RouteIndexTest, PenUpRules)
{
    // A point that no line reaches is drawn as a move and a line to the same place, so each lifted
    // pen shows up as a MoveTo followed by a LineTo with equal coordinates.
    struct Case {
        const char* name;
        std::vector<RouteRecord> body;
        Ops expected;
    };
    // The jump limit holds along x and along y: 100 to 130 is joined, 130 to 161 is not. In the
    // last case 300 and 305 are only 5 pixels apart, yet stay separate because the skipped record
    // at 1300 lies between them.
    const Case cases[] = {
        {"30 pixels joined, 31 not", {{100, 100}, {130, 100}, {161, 100}, {161, 130}, {161, 161}},
         {"MoveTo 100,100", "LineTo 100,100", "LineTo 130,100", "MoveTo 161,100", "LineTo 161,100",
          "LineTo 161,130", "MoveTo 161,161", "LineTo 161,161"}},
        {"from x 1199 no line leaves", {{1199, 50}, {1196, 50}, {1190, 50}},
         {"MoveTo 1199,50", "LineTo 1199,50", "MoveTo 1196,50", "LineTo 1196,50", "LineTo 1190,50"}},
        {"row 787 is reached but left by no line", {{500, 780}, {500, 787}, {505, 787}},
         {"MoveTo 500,780", "LineTo 500,780", "LineTo 500,787", "MoveTo 505,787", "LineTo 505,787"}},
        {"rows and columns 0 start no line", {{0, 10}, {5, 10}, {5, 0}, {8, 3}},
         {"MoveTo 0,10", "LineTo 0,10", "MoveTo 5,10", "LineTo 5,10", "LineTo 5,0", "MoveTo 8,3",
          "LineTo 8,3"}},
        {"a break separates", {{300, 600}, kBreakRecord, {305, 600}},
         {"MoveTo 300,600", "LineTo 300,600", "MoveTo 305,600", "LineTo 305,600"}},
        {"an off-map record is skipped but counts as previous", {{300, 600}, {1300, 600}, {305, 600}},
         {"MoveTo 300,600", "LineTo 300,600", "MoveTo 305,600", "LineTo 305,600"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawAll({{5, 1, c.body}}), c.expected) << c.name;
}

TEST_F(RouteIndexTest, RoutesAreNeverJoined)
{
    // The end of route 1 and the start of route 2 are 2 pixels apart, far below the jump limit, so
    // only the change of route can lift the pen here.
    EXPECT_EQ(DrawAll({{1, 1, {{100, 100}, {110, 100}}}, {2, 1, {{112, 100}, {120, 100}}}}),
              (Ops{"MoveTo 100,100", "LineTo 100,100", "LineTo 110,100", "MoveTo 112,100",
                   "LineTo 112,100", "LineTo 120,100"}));
}

TEST_F(RouteIndexTest, SingleRouteJumpLimits)
{
    // The gaps are 100, 101, 40 and 41 pixels, one on each side of the two limits. Drawn alone,
    // route 401 joins 100 but not 101, route 1216 joins 40 but not 41, and route 1217 joins none
    // of them.
    const std::vector<RouteRecord> body = {{100, 700}, {200, 700}, {301, 700}, {341, 700}, {382, 700}};
    const std::vector<Route> routes = {{400, 1, {{50, 50}}}, {401, 1, body}, {1216, 1, body}, {1217, 1, body}};
    // All routes: 30 for every code.
    EXPECT_EQ(DrawOne(routes, 401),
              (Ops{"MoveTo 100,700", "LineTo 100,700", "LineTo 200,700", "MoveTo 301,700",
                   "LineTo 301,700", "LineTo 341,700", "LineTo 382,700"}));
    EXPECT_EQ(DrawOne(routes, 1216),
              (Ops{"MoveTo 100,700", "LineTo 100,700", "MoveTo 200,700", "LineTo 200,700",
                   "MoveTo 301,700", "LineTo 301,700", "LineTo 341,700", "MoveTo 382,700",
                   "LineTo 382,700"}));
    EXPECT_EQ(DrawOne(routes, 1217).size(), 10u);  // every point on its own
    Ops all = DrawAll(routes);
    // Routes 401, 1216 and 1217 share this body. Drawn together, even 401 lifts its pen before x
    // 200, though it bridges that gap when drawn alone.
    EXPECT_EQ(std::count(all.begin(), all.end(), "LineTo 200,700"), 3);
    EXPECT_EQ(std::count(all.begin(), all.end(), "MoveTo 200,700"), 3);
}

TEST_F(RouteIndexTest, DrawRouteStopsAtTheNextRoute)
{
    RecordingCanvas canvas;
    const std::vector<Route> routes = {{1, 1, {{100, 100}, {110, 100}}}, {2, 1, {{112, 100}, {120, 100}}}};
    EXPECT_EQ(DrawOne(routes, 1), (Ops{"MoveTo 100,100", "LineTo 100,100", "LineTo 110,100"}));
    // An unknown code leaves the canvas wholly untouched, with not even a pen setting recorded.
    index_.DrawRoute(3, 0, canvas);
    EXPECT_TRUE(canvas.ops.empty());
}

TEST_F(RouteIndexTest, ManyRoutesAreAllIndexed)
{
    std::vector<Route> routes;
    for (uint16_t code = 1; code <= 1500; ++code)
        routes.push_back({code, code, {{static_cast<uint16_t>(code % 1000), 10}}});
    index_.Load(Write(routes));
    ASSERT_EQ(table_.size(), 1500u);
    EXPECT_EQ(table_.back().code, 1500);
    // Points lie at x = code % 1000 and y 10, so a click at 499,12 takes in x 497 to 501. That
    // gives codes 497 to 501 and 1497 to 1500; there is no route 1501.
    EXPECT_EQ(HitTest(499, 12), (std::vector<uint16_t>{497, 498, 499, 500, 501, 1497, 1498, 1499, 1500}));
}

TEST_F(RouteIndexTest, HitTestWithinTwoPixels)
{
    index_.Load(Write({{3, 1, {{100, 100}, kBreakRecord}},
                       {5, 1, {{200, 200}, {100, 102}}},
                       {9, 1, {{103, 100}}},
                       {12, 65533, {{600, 600}}}}));
    // Route 5 is found by its second point, 100,102, and route 9 from exactly 2 pixels away in x.
    EXPECT_EQ(HitTest(101, 101), (std::vector<uint16_t>{3, 5, 9}));
    // The reach is a square, not a circle: 100,100 is 2 pixels away on both axes and still counts.
    EXPECT_EQ(HitTest(98, 98), (std::vector<uint16_t>{3}));
    EXPECT_EQ(HitTest(97, 100), (std::vector<uint16_t>{}));
    EXPECT_EQ(HitTest(105, 100), (std::vector<uint16_t>{9}));
    EXPECT_EQ(HitTest(200, 203), (std::vector<uint16_t>{}));
    // The marker records' words are far from every map point.
    EXPECT_EQ(HitTest(1200, 787), (std::vector<uint16_t>{}));
}

// The hit test as a pass over the file's records: every record after each
// route's marker, up to and with the next marker, until one is within 2
// pixels.
std::vector<uint16_t> HitTestByReading(const std::vector<RouteRecord>& records, const RouteTable& table,
                                       int x, int y, RouteMask shown)
{
    std::vector<uint16_t> hits;
    for (size_t i = 0; i < table.size(); ++i) {
        if (!shown.empty() && !shown[i])
            continue;
        // Starting at the position takes in the second marker record, which belongs to the route.
        for (size_t r = static_cast<size_t>(table[i].position); r < records.size(); ++r) {
            // The 16-bit words widen to int before the subtraction, so a click left of or above a
            // point gives a proper negative difference.
            if (std::abs(records[r].first - x) <= 2 && std::abs(records[r].second - y) <= 2) {
                hits.push_back(table[i].code);
                break;
            }
            // Tested after the distance, so that the next route's marker record is itself compared
            // before the pass stops.
            if (records[r].first == kRouteMarker)
                break;
        }
    }
    return hits;
}

// The grid of the spatial index: 8 x 8 pixel cells over x 0..1207, y 0..815.
constexpr int kIndexedWidth = 1208;
constexpr int kIndexedHeight = 816;

// Routes crowded into a few places, with points on and beyond the map's
// edges, breaks, empty bodies and codes that repeat.
std::vector<Route> CrowdedRoutes(std::mt19937& random)
{
    const int centres[][2] = {{100, 100}, {1199, 786}, {1206, 600}, {600, 813}, {1, 1}, {8, 8}};
    std::vector<Route> routes;
    for (int i = 0; i < 400; ++i) {
        // With 400 routes over 370 codes, codes 1 to 30 occur twice, and the hit test must report
        // both entries.
        Route route{static_cast<uint16_t>(1 + i % 370), static_cast<uint16_t>(i), {}};
        const int points = static_cast<int>(random() % 12);
        for (int k = 0; k < points; ++k) {
            const auto& c = centres[random() % std::size(centres)];
            // Spreads points up to 12 pixels around a centre. Near 1,1 the sum can fall to -11,
            // which would wrap to a huge 16-bit value if it were not held at 0.
            const int x = std::max(0, c[0] + static_cast<int>(random() % 25) - 12);
            const int y = std::max(0, c[1] + static_cast<int>(random() % 25) - 12);
            route.body.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
            if (random() % 5 == 0)
                route.body.push_back(kBreakRecord);
        }
        if (random() % 50 == 0)
            route.body.push_back({5000, 100});
        routes.push_back(route);
    }
    return routes;
}

TEST_F(RouteIndexTest, HitTestEqualsAPassOverTheFile)
{
    // A fixed seed gives the same routes, mask and clicks on every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    index_.Load(Write(CrowdedRoutes(random)));
    // Starts with one filler record in the signature's place, so that the table's positions index
    // this vector directly.
    std::vector<RouteRecord> records(1);
    RouteDatabaseReader reader(path_);
    for (RouteRecord record; reader.Next(record);)
        records.push_back(record);
    std::vector<uint8_t> mask(table_.size());
    for (uint8_t& shown : mask)
        shown = random() % 3 != 0;
    std::vector<std::pair<int, int>> points;
    // The clicks cover the top left corner, with negative coordinates, and the bottom right edge
    // pixel by pixel, then the whole map at random.
    for (int y = -4; y <= 20; ++y)
        for (int x = -4; x <= 20; ++x)
            points.push_back({x, y});
    for (int y = 770; y <= 830; ++y)
        for (int x = 1180; x <= 1220; ++x)
            points.push_back({x, y});
    for (int i = 0; i < 2000; ++i)
        points.push_back({static_cast<int>(random() % 1300), static_cast<int>(random() % 900)});
    size_t found = 0;
    for (auto [x, y] : points) {
        // Beyond the grid the index itself reads every record: see HitTestBeyondTheGrid.
        if (x + 2 >= kIndexedWidth || y + 2 >= kIndexedHeight)
            continue;
        const std::vector<uint16_t> expected = HitTestByReading(records, table_, x, y, {});
        ASSERT_EQ(HitTest(x, y), expected) << x << "," << y;
        ASSERT_EQ(HitTest(x, y, mask), HitTestByReading(records, table_, x, y, mask)) << x << "," << y;
        found += expected.size();
    }
    // Guards against a comparison that passes because both sides found nothing.
    EXPECT_GT(found, 5000u);  // the crowded places are found
}

// Beyond the indexed grid (x from 1206, y from 814) the hit test reads every
// record of the shown routes, as a pass over the file would; what it finds
// is written out here by hand. The markers are records like any other: a
// click far beyond the map finds a break, and a route's length read as a point.
TEST_F(RouteIndexTest, HitTestBeyondTheGrid)
{
    // Route 6's length of 65533 is there to be hit: its marker words lie within 2 pixels of the
    // click at 65534,65534, as does route 1's break record.
    index_.Load(Write({{1, 1, {{1207, 600}, kBreakRecord, {1300, 600}}},
                       {2, 1, {{1210, 602}}},
                       {3, 1, {{600, 815}, {600, 830}}},
                       {4, 1, {{5000, 100}}},
                       {5, 1, {{1205, 600}}},
                       {6, 65533, {{100, 100}}}}));
    struct Case {
        int x;
        int y;
        std::vector<uint16_t> codes;
    };
    const Case cases[] = {
        {1208, 600, {1, 2}},
        {1206, 600, {1, 5}},
        {1206, 598, {1, 5}},
        {1212, 604, {2}},
        {1213, 600, {}},
        {1300, 601, {1}},  // after the break: the same route
        {600, 814, {3}},
        {602, 828, {3}},
        {600, 826, {}},
        {5001, 99, {4}},
        {5003, 100, {}},
        {65534, 65534, {1, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTest(c.x, c.y), c.codes) << c.x << "," << c.y;
    // Hides the first entry, so route 1 drops out both at its point and at its break.
    const std::vector<uint8_t> shown = {0, 1, 1, 1, 1, 1};
    EXPECT_EQ(HitTest(1208, 600, shown), (std::vector<uint16_t>{2}));
    EXPECT_EQ(HitTest(65534, 65534, shown), (std::vector<uint16_t>{6}));
}

TEST_F(RouteIndexTest, MaskedDrawingEqualsTheShownRoutesAlone)
{
    std::mt19937 random(11);
    const std::vector<Route> routes = CrowdedRoutes(random);
    std::vector<uint8_t> mask(routes.size());
    std::vector<Route> shownRoutes;
    for (size_t i = 0; i < routes.size(); ++i) {
        mask[i] = i % 3 != 1;
        if (mask[i])
            shownRoutes.push_back(routes[i]);
    }
    // The mask has a flag for every route written, including those with empty bodies and repeated
    // codes, and hides every third one.
    const Ops masked = DrawAll(routes, mask);
    EXPECT_EQ(masked, DrawAll(shownRoutes));
    // Makes sure the mask really leaves something out; otherwise the equality above would prove
    // little.
    EXPECT_NE(masked, DrawAll(routes));
}

TEST_F(RouteIndexTest, ChangedFollowsTheFile)
{
    namespace fs = std::filesystem;
    EXPECT_TRUE(index_.Changed(path_));  // nothing read yet
    index_.Load(Write({{1, 1, {{10, 10}}}}));
    EXPECT_FALSE(index_.Changed(path_));
    // Rewritten in place with the same size: only the time tells.
    Write({{2, 1, {{10, 10}}}});
    // Moves the time on by hand, as two writes in quick succession may get the same timestamp.
    fs::last_write_time(path_, fs::last_write_time(path_) + std::chrono::seconds(1));
    EXPECT_TRUE(index_.Changed(path_));
    index_.Load(path_);
    EXPECT_EQ(table_[0].code, 2);
    // Replaced by another file.
    const std::string other = path_ + ".new";
    CreateRouteDatabase(other);
    // The rename puts a different file under the same path, this one holding only the signature.
    fs::rename(other, path_);
    EXPECT_TRUE(index_.Changed(path_));
    index_.Load(path_);
    EXPECT_FALSE(index_.Changed(path_));
    fs::remove(path_);
    // A missing file counts as changed rather than raising an error.
    EXPECT_TRUE(index_.Changed(path_));
}

}  // namespace
