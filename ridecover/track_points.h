#pragma once
// A ride's track as the generator keeps it: the texts of each point as the
// GPX file wrote them, split into separate lines (segments), with the flag
// that tells whether the ride leaves the home region.
#include "common/filestamp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A text cut to at most N bytes when stored.
template <size_t N>
struct FixedText {
    char bytes[N];
    uint8_t size = 0;

    void Assign(std::string_view text)
    {
        size = static_cast<uint8_t>(text.size() < N ? text.size() : N);
        std::memcpy(bytes, text.data(), size);
    }
    std::string_view View() const { return {bytes, size}; }
};

struct TrackPoint {
    FixedText<15> Lat;
    FixedText<15> Lon;
    FixedText<15> Ele;   // "0" when the file gave none
    FixedText<23> Time;  // unchecked
    bool Keep = true;
    bool NewSegment = false;
    // The stored texts as numbers, converted once; a text that is no number
    // stops the run only where a distance or an angle needs it.
    bool latIsNumber = false;
    bool lonIsNumber = false;
    bool timeIsDate = false;  // a 20-character time that reads as a date and time
    double lat = 0;
    double lon = 0;
    double time = 0;          // its date value
};

struct TrackTable {
    std::string path;                // the file the points came from
    std::vector<TrackPoint> points;  // entries 1..PointCount; 0 is unused
    size_t PointCount = 0;
    size_t SegmentCount = 0;
    bool OutsideRegion = false;

    TrackPoint& operator[](size_t i) { return points[i]; }
    const TrackPoint& operator[](size_t i) const { return points[i]; }
};

// Reads a GPX file with a line scan for a few tag texts; the table grows as
// needed and is reused from ride to ride. Throws RunStop when the file does
// not exist or a coordinate needed for the segment rule is no number,
// IoError when it cannot be read.
void LoadTrack(TrackTable& track, const std::string& path);

// The stamp of a track file, from one look-up; nothing for a file that the
// process may not read. Throws what LoadTrack throws when there is no file.
std::optional<FileStamp> TrackFileStamp(const std::string& path);

// A 20-character GPX time ("2010-05-01T08:30:00Z") as a date value, read
// as "01.05.2010 08:30:00"; nullopt when that is no date and time.
std::optional<double> GpxTimeValue(std::string_view time);

// Removes trailing zeros after a decimal point, and a point left last.
void TrimZeros(std::string& text);
inline bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// True outside the home region's rectangle, or strictly inside one of the
// eight boxes cut out of it.
bool IsOutsideRegion(double lon, double lat);

// Kilometres from entry a to entry b (a's latitude gives the cosine);
// throws RunStop when a coordinate text is no number.
double PointDistance(const TrackTable& track, size_t a, size_t b);

// Stops the run for an entry's coordinate text that is no number.
[[noreturn]] void StopForCoordinate(const TrackTable& track, std::string_view text);
