// Real GPX files written by GPS devices and programs, moved onto the map,
// must compile; their lengths must agree with an independent XML reading.
#include "trackbase/track_compiler.h"

#include "common/geodesy.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

TEST(RealGpxFiles, CompileOntoTheMap)
{
    auto shared = testsupport::SharedDir();
    if (!shared)
        GTEST_SKIP() << "../shared is absent: no fixture files to test with";
    testsupport::TempDir dir;
    testsupport::ReferencedFixtures fixtures = testsupport::ShiftedFixturesWithReference(
        *shared, dir.path(), testsupport::SourceDir() / "trackbase/tests/gpx_reference.py");
    ASSERT_FALSE(fixtures.files.empty());
    const std::vector<fs::path>& shiftedFiles = fixtures.files;
    std::istringstream& in = fixtures.reference;

    int files = 0;
    for (const fs::path& shifted : shiftedFiles) {
        ++files;
        SCOPED_TRACE(shifted.filename().string());

        TrackCompiler compiler;
        const CompiledTrack& track = compiler.CompileTrack(shifted.string());
        size_t points = 0;
        for (size_t i = 0; i < track.body.size(); ++i) {
            const RouteRecord& r = track.body[i];
            if (r == kBreakRecord)
                continue;
            ++points;
            EXPECT_TRUE(OnMap(r.first, r.second)) << "record " << i;
            if (i > 0) {
                EXPECT_NE(r, track.body[i - 1]) << "record " << i;
            }
        }

        size_t refPoints = 0;
        double refLength = 0;
        ASSERT_TRUE(in >> refPoints >> refLength);
        EXPECT_NEAR(static_cast<double>(track.lengthKm), refLength, 1e-6 * (1 + refLength));
        EXPECT_LE(points, refPoints);
        if (refPoints > 0 && refLength < 100) {
            EXPECT_GT(points, 0u);
        }
    }
    EXPECT_GT(files, 20);
}
