// Real GPX files written by GPS devices and programs, moved onto the map,
// must compile; their lengths must agree with an independent XML reading.
#include "trackbase/track_compiler.h"

#include "common/geodesy.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::ShellQuote;

TEST(RealGpxFiles, CompileOntoTheMap)
{
    auto shared = testsupport::SharedDir();
    if (!shared)
        GTEST_SKIP() << "../shared is absent: no fixture files to test with";
    testsupport::TempDir dir;
    const fs::path reference = testsupport::SourceDir() / "trackbase/tests/gpx_reference.py";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(*shared / "fixtures/gpx")) {
        if (entry.path().extension() != ".gpx")
            continue;
        ++files;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        fs::path shifted = dir.path() / name;
        std::string shiftOutput;
        int status = testsupport::RunCommand(
            "python3 " + ShellQuote((*shared / "tools/gpx_shift.py").string()) + " "
                + ShellQuote(entry.path().string()) + " " + ShellQuote(shifted.string()) + " 2>&1",
            &shiftOutput);
        if (status == 1) {
            // No numeric coordinate at all: compile the file as it is.
            fs::copy_file(entry.path(), shifted);
        } else {
            ASSERT_EQ(status, 0) << shiftOutput;
        }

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

        std::string refOutput;
        ASSERT_EQ(testsupport::RunCommand("python3 " + ShellQuote(reference.string()) + " "
                                              + ShellQuote(shifted.string()),
                                          &refOutput),
                  0);
        std::istringstream in(refOutput);
        size_t refPoints = 0;
        double refLength = 0;
        in >> refPoints >> refLength;
        EXPECT_NEAR(static_cast<double>(track.lengthKm), refLength, 1e-6 * (1 + refLength));
        EXPECT_LE(points, refPoints);
        if (refPoints > 0 && refLength < 100) {
            EXPECT_GT(points, 0u);
        }
    }
    EXPECT_GT(files, 20);
}
