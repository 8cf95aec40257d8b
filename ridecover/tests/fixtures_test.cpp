// Real GPX files written by GPS devices and programs, moved into the home
// region: they load, thin and write without a crash, and a file that keeps
// one point per line gives the points that an XML reader counts.
#include "ridecover/kml_writer.h"
#include "ridecover/run_stop.h"
#include "ridecover/thinning.h"
#include "ridecover/track_points.h"

#include "common/codepage.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

TEST(RealGpxTracks, LoadThinAndWrite)
{
    auto shared = testsupport::SharedDir();
    if (!shared)
        GTEST_SKIP() << "../shared is absent: no fixture files to test with";
    testsupport::TempDir dir;
    const RideEntry ride{{Utf8ToCp1251("Велопробег: тест"), Utf8ToCp1251("Код: V0001"), "", "", ""}};
    TrackTable track;  // reused from file to file, as the program does
    testsupport::ReferencedFixtures fixtures = testsupport::ShiftedFixturesWithReference(
        *shared, dir.path(), testsupport::SourceDir() / "ridecover/tests/gpx_points_reference.py");
    ASSERT_FALSE(fixtures.files.empty());
    const std::vector<fs::path>& shiftedFiles = fixtures.files;
    std::istringstream& in = fixtures.reference;

    const size_t files = shiftedFiles.size();
    int compared = 0;
    for (const fs::path& shifted : shiftedFiles) {
        SCOPED_TRACE(shifted.filename().string());
        size_t refPoints = 0;
        int onePerLine = 0;
        ASSERT_TRUE(in >> refPoints >> onePerLine);
        try {
            LoadTrack(track, shifted.string());
            if (onePerLine) {
                ++compared;
                EXPECT_EQ(track.PointCount, refPoints);
            } else {
                EXPECT_LE(track.PointCount, refPoints);
            }
            EXPECT_LE(track.SegmentCount, track.PointCount);
            if (track.PointCount > 0) {
                EXPECT_TRUE(track[1].NewSegment);
            }
            FilterPoints(track, 5, 10);
            std::string kml;
            AppendRidePlacemarks(kml, ride, track, "http://127.0.0.1:8765");
            EXPECT_EQ(kml.empty(), track.PointCount == 0);
        } catch (const RunStop& stop) {
            // A clean stop with its reason is no crash; none is expected here.
            ADD_FAILURE() << stop.what();
        }
    }
    EXPECT_GT(files, 20u);
    EXPECT_GT(compared, 20);
}
