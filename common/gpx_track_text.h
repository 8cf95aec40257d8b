#pragma once
// A GPX file's track points as the file writes them, for handing the
// tracks on unchanged: each point's latitude, longitude, elevation and time
// as their texts (blanks around them dropped), in the order of the file,
// with the ends of its track segments.
//
// Unlike the line scan of gpx_points.h, which the compiler and the profile
// share and which neither sees segments nor times, this reads the file
// with an XML parser (libxml2): any layout, CDATA, a byte order mark, GPX
// 1.0 or 1.1 and any declared encoding are taken alike. Elements are
// matched by their local names, so a namespace prefix does not matter.
#include <cstdint>
#include <string>
#include <vector>

struct GpxTextPoint {
    std::string lat;
    std::string lon;
    std::string ele;   // empty without <ele>
    std::string time;  // empty without <time>
};

struct GpxTextTrack {
    std::vector<GpxTextPoint> points;
    // One past the last point of each <trkseg> that holds points, in order;
    // the <trk> elements' segments follow one another.
    std::vector<uint32_t> segmentEnds;
};

// Reads every track point of every <trkseg>. A point whose latitude or
// longitude is no decimal number in range is skipped. Throws IoError naming
// the file when it cannot be read or is not well-formed XML.
GpxTextTrack ReadGpxTrackText(const std::string& path);
