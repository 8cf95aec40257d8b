#include "ridemap/core/profile_readout.h"

#include "ridemap/core/tests/known_climb.h"
#include "ridemap/core/tests/recording_canvas.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using namespace knownclimb;

// Points every 100 m along a meridian, with the elevation at each distance.
std::vector<ProfilePoint> Track(double km, const std::function<double(double)>& elevation, double fromKm = 0)
{
    std::vector<ProfilePoint> points;
    const int steps = static_cast<int>(km * 10 + 0.5);
    for (int i = 0; i <= steps; ++i) {
        const double d = fromKm + i / 10.0;
        points.push_back({d, elevation(d), kLat0 + d / kKmPerDegreeLat, 20.5, 0, 0, i == 0});
    }
    return points;
}

TEST(ProfileReadout, DistanceElevationGradeAndPlace)
{
    const std::vector<ProfilePoint> track = Track(10, KnownClimb);
    struct Case {
        double at;
        double distance;
        double elevation;
        double grade;
    };
    const Case cases[] = {
        {2.5, 2.5, 50, 2.0},
        {2.55, 2.55, 51, 2.0},  // between two points
        {5.0, 5.0, 100, 1.0},   // 98 m 100 m before, 100 m after
        {6.0, 6.0, 100, 0.0},
        {8.75, 8.75, 75, -2.0},
        {0.0, 0.0, 0, 2.0},     // the window shrinks at the start
        {-1.0, 0.0, 0, 2.0},    // before the start: the first point
        {12.0, 10.0, 50, -2.0}, // past the end: the last point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const std::optional<ProfileReading> reading = ReadProfileAt(track, c.at);
        ASSERT_TRUE(reading);
        EXPECT_NEAR(reading->distanceKm, c.distance, 1e-9);
        EXPECT_NEAR(reading->elevation, c.elevation, 1e-6);
        EXPECT_NEAR(reading->gradePercent, c.grade, 1e-6);
        EXPECT_NEAR(reading->lat, kLat0 + c.distance / kKmPerDegreeLat, 1e-9);
        EXPECT_DOUBLE_EQ(reading->lon, 20.5);
    }
    EXPECT_FALSE(ReadProfileAt({}, 1.0));
    // No distance, no reading; the infinities read out the ends.
    EXPECT_FALSE(ReadProfileAt(track, std::nan("")));
    EXPECT_DOUBLE_EQ(ReadProfileAt(track, -INFINITY)->distanceKm, 0);
    EXPECT_DOUBLE_EQ(ReadProfileAt(track, INFINITY)->distanceKm, 10);
    // A single point reads out itself, without a grade.
    const std::optional<ProfileReading> one = ReadProfileAt(std::span(track).first(1), 3.0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->distanceKm, 0);
    EXPECT_EQ(one->gradePercent, 0);
}

TEST(ProfileReadout, PlotColumnsStandForTheDistanceAxis)
{
    EXPECT_DOUBLE_EQ(PlotColumnDistance(62, 10), 0);
    EXPECT_DOUBLE_EQ(PlotColumnDistance(247, 10), 5);
    EXPECT_DOUBLE_EQ(PlotColumnDistance(432, 57), 57);
    EXPECT_DOUBLE_EQ(PlotColumnDistance(432, 12.3), 12.3);
}

TEST(ProfileReadout, AscentAndDescentWithHysteresis)
{
    // Alternating jitter of +-2 m, below the 5 m hysteresis.
    auto noisy = [](const std::function<double(double)>& clean) {
        return [clean](double d) {
            const int step = static_cast<int>(d * 10 + 0.5);
            return clean(d) + (step % 2 == 0 ? 2.0 : -2.0);
        };
    };
    struct Case {
        const char* name;
        std::vector<ProfilePoint> track;
        double hysteresis;
        double ascent;
        double descent;
        double tolerance;
    };
    const Case cases[] = {
        {"known climb", Track(10, KnownClimb), kClimbHysteresisM, 100, 50, 1e-9},
        {"known climb, noisy", Track(10, noisy(KnownClimb)), kClimbHysteresisM, 100, 50, 4},
        {"flat, noisy", Track(10, noisy([](double) { return 30.0; })), kClimbHysteresisM, 0, 0, 0},
        // Without hysteresis every wiggle counts: 100 steps of 4 m each way.
        {"flat, noisy, no hysteresis", Track(10, noisy([](double) { return 30.0; })), 0, 200, 200, 0},
        {"rise below the hysteresis", Track(1, [](double d) { return 4 * d; }), kClimbHysteresisM, 0, 0, 0},
        {"rise at the hysteresis", Track(1, [](double d) { return 5 * d; }), kClimbHysteresisM, 5, 0, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ClimbSummary> summary = SummariseClimbs(c.track, c.hysteresis);
        ASSERT_TRUE(summary);
        EXPECT_NEAR(summary->ascent, c.ascent, c.tolerance);
        EXPECT_NEAR(summary->descent, c.descent, c.tolerance);
    }
    const std::optional<ClimbSummary> noisy100 = SummariseClimbs(Track(10, noisy(KnownClimb)));
    EXPECT_DOUBLE_EQ(noisy100->lowest, 0);
    EXPECT_DOUBLE_EQ(noisy100->highest, 102);
    EXPECT_FALSE(SummariseClimbs({}));
}

TEST(ProfileReadout, LaterTrackOfTheFileIsNoClimb)
{
    // The second track starts 300 m higher where the first one ended.
    std::vector<ProfilePoint> track = Track(2, [](double d) { return 100 + 10 * d; });
    const std::vector<ProfilePoint> second = Track(2, [](double d) { return 400 - 10 * (d - 2); }, 2);
    track.insert(track.end(), second.begin(), second.end());
    const std::optional<ClimbSummary> summary = SummariseClimbs(track);
    EXPECT_NEAR(summary->ascent, 20, 1e-9);
    EXPECT_NEAR(summary->descent, 20, 1e-9);
    EXPECT_DOUBLE_EQ(summary->lowest, 100);
    EXPECT_DOUBLE_EQ(summary->highest, 400);
    // The read-out at the seam takes the end of the first track.
    EXPECT_NEAR(ReadProfileAt(track, 2.0)->elevation, 120, 1e-9);
    EXPECT_NEAR(ReadProfileAt(track, 2.05)->elevation, 399.5, 1e-9);
}

// The profile hands out exactly the points it draws.
TEST(ProfileReadout, ScanHandsOutThePlottedPoints)
{
    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cwd(dir.path());
    std::string gpx = "<gpx>\n";
    for (int track = 0; track < 2; ++track) {
        gpx += "<trk><trkseg>\n";
        for (int i = 0; i <= 4; ++i) {
            char point[160];
            const double km = track * 5 + i * 1.25;
            std::snprintf(point, sizeof point, "<trkpt lat=\"%.12f\" lon=\"20.5\"><ele>%d</ele></trkpt>\n",
                          kLat0 + km / kKmPerDegreeLat, 10 * i + 100 * track);
            gpx += point;
        }
        gpx += "<trkpt lat=\"bad\" lon=\"20.5\"/>\n</trkseg></trk>\n";
    }
    testsupport::WriteFile(dir.path() / "tracks" / "v0042tr.gpx", gpx + "</gpx>\n");

    RecordingCanvas canvas;
    std::vector<ProfilePoint> plotted;
    DrawProfileAxes(canvas, 42, 10, &plotted);
    ASSERT_EQ(plotted.size(), 10u);
    std::vector<std::string> drawn;
    for (const ProfilePoint& p : plotted)
        drawn.push_back("LineTo " + std::to_string(p.plotX) + "," + std::to_string(p.plotY));
    const std::vector<std::string> lines = canvas.Only("LineTo");
    // The profile's lines end the drawing; the grey start line of the second
    // track comes before its first point.
    std::vector<std::string> profile(lines.end() - 11, lines.end());
    profile.erase(profile.begin() + 5);
    EXPECT_EQ(profile, drawn);
    EXPECT_TRUE(plotted[0].startsTrack);
    EXPECT_TRUE(plotted[5].startsTrack);
    EXPECT_FALSE(plotted[6].startsTrack);
    EXPECT_NEAR(plotted[4].distanceKm, 5, 1e-9);
    EXPECT_NEAR(plotted[5].distanceKm, 5, 1e-9);  // the gap adds nothing
    EXPECT_NEAR(plotted[9].distanceKm, 10, 1e-9);
    EXPECT_EQ(plotted[9].elevation, 140);
    EXPECT_EQ(plotted[9].plotX, 432);
}

}  // namespace
