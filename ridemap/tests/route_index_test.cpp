#include "ridemap/route_index.h"

#include "recording_canvas.h"

#include "common/ioerror.h"
#include "common/routedb.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

using Ops = std::vector<std::string>;

struct Route {
    uint16_t code;
    uint16_t length;
    std::vector<RouteRecord> body;
};

class RouteIndexTest : public ::testing::Test {
protected:
    std::string Write(const std::vector<Route>& routes)
    {
        CreateRouteDatabase(path_);
        for (const Route& r : routes)
            AppendRoute(path_, r.code, r.length, r.body);
        return path_;
    }

    Ops DrawAll(const std::vector<Route>& routes)
    {
        RecordingCanvas canvas;
        LoadAndDrawRoutes(Write(routes), table_, canvas, 0xFF0000, 2);
        return Lines(canvas);
    }

    Ops DrawOne(const std::vector<Route>& routes, uint16_t code)
    {
        RecordingCanvas all;
        LoadAndDrawRoutes(Write(routes), table_, all, 0xFF0000, 2);
        RecordingCanvas canvas;
        DrawRoute(path_, table_, code, 0x0000E0, canvas);
        return Lines(canvas);
    }

    static Ops Lines(const RecordingCanvas& canvas)
    {
        Ops ops;
        for (const std::string& op : canvas.ops)
            if (op.rfind("MoveTo", 0) == 0 || op.rfind("LineTo", 0) == 0)
                ops.push_back(op);
        return ops;
    }

    testsupport::TempDir dir_;
    std::string path_ = (dir_.path() / "ridemap.dat").string();
    RouteTable table_;
};

TEST_F(RouteIndexTest, TableHoldsCodePositionAndLength)
{
    RecordingCanvas canvas;
    LoadAndDrawRoutes(Write({{42, 3, {{100, 200}, {101, 200}, kBreakRecord}}, {10005, 70, {}}, {7, 0, {}}}),
                      table_, canvas, 0xFF0000, 2);
    ASSERT_EQ(table_.size(), 3u);
    EXPECT_EQ(table_[0].code, 42);
    EXPECT_EQ(table_[0].position, 2);
    EXPECT_EQ(table_[0].length, 3);
    EXPECT_EQ(table_[1].code, 10005);
    EXPECT_EQ(table_[1].position, 7);
    EXPECT_EQ(table_[1].length, 70);
    EXPECT_EQ(table_[2].position, 9);
    EXPECT_EQ(canvas.ops.front(), "PenColour FF0000");
    EXPECT_EQ(canvas.ops[1], "PenWidth 2");
    EXPECT_EQ(FindRoute(table_, 7), 2u);
    EXPECT_FALSE(FindRoute(table_, 8));
    EXPECT_EQ(RouteLength(table_, 10005), 70);
    EXPECT_EQ(RouteLength(table_, 8), 0);
}

TEST_F(RouteIndexTest, SignatureOnlyGivesEmptyTable)
{
    table_.push_back({1, 2, 3});
    RecordingCanvas canvas;
    LoadAndDrawRoutes(Write({}), table_, canvas, 0xFF0000, 2);
    EXPECT_TRUE(table_.empty());
    EXPECT_TRUE(Lines(canvas).empty());
}

TEST_F(RouteIndexTest, DamagedShortAndMissingFiles)
{
    RecordingCanvas canvas;
    testsupport::WriteFile(path_, "MRV?xxxx");
    EXPECT_THROW(LoadAndDrawRoutes(path_, table_, canvas, 0, 2), DamagedDatabase);
    testsupport::WriteFile(path_, "MRV");
    EXPECT_THROW(LoadAndDrawRoutes(path_, table_, canvas, 0, 2), IoError);
    std::filesystem::remove(path_);
    EXPECT_THROW(LoadAndDrawRoutes(path_, table_, canvas, 0, 2), IoError);
}

TEST_F(RouteIndexTest, PenUpRules)
{
    struct Case {
        const char* name;
        std::vector<RouteRecord> body;
        Ops expected;
    };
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
    EXPECT_EQ(DrawAll({{1, 1, {{100, 100}, {110, 100}}}, {2, 1, {{112, 100}, {120, 100}}}}),
              (Ops{"MoveTo 100,100", "LineTo 100,100", "LineTo 110,100", "MoveTo 112,100",
                   "LineTo 112,100", "LineTo 120,100"}));
}

TEST_F(RouteIndexTest, SingleRouteJumpLimits)
{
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
    EXPECT_EQ(std::count(all.begin(), all.end(), "LineTo 200,700"), 3);
    EXPECT_EQ(std::count(all.begin(), all.end(), "MoveTo 200,700"), 3);
}

TEST_F(RouteIndexTest, DrawRouteStopsAtTheNextRoute)
{
    RecordingCanvas canvas;
    const std::vector<Route> routes = {{1, 1, {{100, 100}, {110, 100}}}, {2, 1, {{112, 100}, {120, 100}}}};
    EXPECT_EQ(DrawOne(routes, 1), (Ops{"MoveTo 100,100", "LineTo 100,100", "LineTo 110,100"}));
    DrawRoute(path_, table_, 3, 0, canvas);
    EXPECT_TRUE(canvas.ops.empty());
}

TEST_F(RouteIndexTest, ManyRoutesAreAllIndexed)
{
    std::vector<Route> routes;
    for (uint16_t code = 1; code <= 1500; ++code)
        routes.push_back({code, code, {{static_cast<uint16_t>(code % 1000), 10}}});
    RecordingCanvas canvas;
    LoadAndDrawRoutes(Write(routes), table_, canvas, 0, 1);
    ASSERT_EQ(table_.size(), 1500u);
    EXPECT_EQ(table_.back().code, 1500);
    EXPECT_EQ(HitTest(path_, table_, 499, 12), (std::vector<uint16_t>{497, 498, 499, 500, 501, 1497, 1498, 1499, 1500}));
}

TEST_F(RouteIndexTest, HitTestWithinTwoPixels)
{
    RecordingCanvas canvas;
    LoadAndDrawRoutes(Write({{3, 1, {{100, 100}, kBreakRecord}},
                             {5, 1, {{200, 200}, {100, 102}}},
                             {9, 1, {{103, 100}}},
                             {12, 65533, {{600, 600}}}}),
                      table_, canvas, 0, 1);
    EXPECT_EQ(HitTest(path_, table_, 101, 101), (std::vector<uint16_t>{3, 5, 9}));
    EXPECT_EQ(HitTest(path_, table_, 98, 98), (std::vector<uint16_t>{3}));
    EXPECT_EQ(HitTest(path_, table_, 97, 100), (std::vector<uint16_t>{}));
    EXPECT_EQ(HitTest(path_, table_, 105, 100), (std::vector<uint16_t>{9}));
    EXPECT_EQ(HitTest(path_, table_, 200, 203), (std::vector<uint16_t>{}));
    // The marker records' words are far from every map point.
    EXPECT_EQ(HitTest(path_, table_, 1200, 787), (std::vector<uint16_t>{}));
}

}  // namespace
