#include "common/ioerror.h"
#include "common/routedb.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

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
