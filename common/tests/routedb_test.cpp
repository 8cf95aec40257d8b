#include "common/ioerror.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

TEST(RouteDatabase, TheTwentyFourByteDatabase)
{
    testsupport::TempDir dir;
    auto path = (dir.path() / "ridemap.dat").string();
    CreateRouteDatabase(path);
    EXPECT_EQ(testsupport::ReadFile(path), "MRV!");
    const RouteRecord body[] = {{100, 200}, {101, 200}, kBreakRecord};
    AppendRoute(path, 42, 3, body);
    const std::string expected("MRV!\xFF\xFF\x2A\x00\xFD\xFF\x03\x00\x64\x00\xC8\x00\x65\x00\xC8\x00\xFE\xFF\xFE\xFF", 24);
    EXPECT_EQ(testsupport::ReadFile(path), expected);

    AppendRoute(path, 10005, 65535, {});
    std::string bytes = testsupport::ReadFile(path);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes.substr(24), std::string("\xFF\xFF\x15\x27\xFD\xFF\xFF\xFF", 8));

    RouteDatabaseReader reader(path);
    EXPECT_TRUE(reader.HasSignature());
    EXPECT_EQ(reader.Position(), 1u);
    RouteRecord r;
    ASSERT_TRUE(reader.Next(r));
    EXPECT_EQ(r, (RouteRecord{kRouteMarker, 42}));
    EXPECT_EQ(reader.Position(), 2u);  // the route's position
    reader.Seek(3);
    ASSERT_TRUE(reader.Next(r));
    EXPECT_EQ(r, (RouteRecord{100, 200}));
    int count = 0;
    while (reader.Next(r))
        ++count;
    EXPECT_EQ(count, 4);
    EXPECT_EQ(reader.Position(), 8u);
}

TEST(RouteDatabase, DamagedShortAndMissingFiles)
{
    testsupport::TempDir dir;
    auto path = (dir.path() / "ridemap.dat").string();
    testsupport::WriteFile(path, std::string("MRV?\x01\x00\x02\x00\x03", 9));
    {
        RouteDatabaseReader reader(path);
        EXPECT_FALSE(reader.HasSignature());
        RouteRecord r;
        ASSERT_TRUE(reader.Next(r));
        EXPECT_FALSE(reader.Next(r));  // the partial last record is never read
    }
    testsupport::WriteFile(path, "MRV");
    EXPECT_THROW(RouteDatabaseReader{path}, IoError);
    EXPECT_THROW(RouteDatabaseReader{(dir.path() / "none.dat").string()}, IoError);
    EXPECT_THROW(AppendRoute((dir.path() / "none.dat").string(), 1, 0, {}), IoError);
}

// The bulk pass must see exactly the records that Next sees, across read
// buffer boundaries, and leave a partial last record alone.
TEST(RouteDatabase, NextRecordsAgreesWithNext)
{
    testsupport::TempDir dir;
    auto path = (dir.path() / "ridemap.dat").string();
    CreateRouteDatabase(path);
    std::vector<RouteRecord> body;
    for (uint16_t i = 0; i < 40000; ++i)
        body.push_back({static_cast<uint16_t>(i % 1201), static_cast<uint16_t>(i * 7)});
    AppendRoute(path, 42, 12, body);
    AppendRoute(path, 43, 5, std::span(body).first(3));
    testsupport::WriteFile(path, testsupport::ReadFile(path) + std::string("\x01\x02\x03", 3));

    std::vector<RouteRecord> expected;
    {
        RouteDatabaseReader reader(path);
        RouteRecord r;
        while (reader.Next(r))
            expected.push_back(r);
    }
    ASSERT_EQ(expected.size(), 40000u + 3 + 4);

    RouteDatabaseReader reader(path);
    std::vector<RouteRecord> seen;
    for (auto block = reader.NextRecords(); !block.empty(); block = reader.NextRecords()) {
        ASSERT_EQ(block.size() % 4, 0u);
        for (size_t i = 0; i < block.size(); i += 4)
            seen.push_back(DecodeRouteRecord(block.data() + i));
        EXPECT_EQ(reader.Position(), seen.size() + 1);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(reader.NextRecords().empty());

    reader.Seek(40003);  // the second route's marker
    auto block = reader.NextRecords();
    ASSERT_EQ(block.size(), 4 * 5u);
    EXPECT_EQ(DecodeRouteRecord(block.data()), (RouteRecord{kRouteMarker, 43}));
}
