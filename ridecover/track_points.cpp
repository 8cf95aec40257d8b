// The coverage generator's GPX point loader: a line scan for a few tag
// texts, not an XML reader, that keeps each point's values as the texts the
// file wrote. Its grammar is its own and expects one point per line, as GPS
// tools write them: a line holding "<trkpt" takes lat and lon from that line
// (a line without them ends nothing), "<ele>" and "<time>" anywhere on a
// later line update the point being read, and the point is complete on the
// line that holds "</trkpt>", or "/>" after its "<trkpt". The texts are not
// cleared between points, so a point without its own elevation repeats the
// one before it.
//
// Segments: every "<trk>" marks that a new line may begin; it begins only
// when the track's first point lies 5 km or more from the point before it,
// so a recording split into several tracks stays one line. The ride is
// outside the home region as soon as one point is outside the rectangle or
// strictly inside one of the boxes cut out of it.
#include "ridecover/track_points.h"

#include "ridecover/run_stop.h"

#include "common/datevalue.h"
#include "common/geodesy.h"
#include "common/numtext.h"
#include "common/textio.h"

#include <cstring>
#include <optional>

namespace {

struct Box {
    double west, east, south, north;
};

// Pieces of the rectangle that lie outside the home region.
constexpr Box kCutOutBoxes[] = {
    {20.96323831461133, 20.97072079076305, 55.27996081770952, 55.2840315052677},
    {21.90588938126487, 21.91458500224395, 55.08415433794899, 55.08909773742945},
    {22.59213077458476, 22.60452470665179, 55.05248725950057, 55.0606162766432},
    {22.74486228643655, 22.74860471217904, 54.64100466264195, 54.64302207966642},
    {22.2899593702718, 22.30362966687954, 54.3309406350495, 54.34106947288356},
    {20.65683268450688, 20.6683704977666, 54.36542384481084, 54.3717501615665},
    {20.0370816751938, 20.07279516197181, 54.4073021599264, 54.42193702517267},
    {19.89043717447827, 19.89796710186563, 54.42888273632767, 54.43411813419868},
};

constexpr size_t npos = std::string_view::npos;

// The run of number characters at the start of text.
std::string_view NumberRun(std::string_view text)
{
    size_t n = 0;
    while (n < text.size() && IsNumberChar(text[n]))
        ++n;
    return text.substr(0, n);
}

// The number run right after the first occurrence of key, empty without one.
void TakeAttribute(std::string_view line, std::string_view key, std::string& value)
{
    size_t p = line.find(key);
    if (p == npos)
        value.clear();
    else
        value.assign(NumberRun(line.substr(p + key.size())));
}

// First positions of the tags that the scan looks for; one pass over the
// line's "<" characters finds them all.
struct LineTags {
    size_t trk = npos, trkpt = npos, trkptEnd = npos, ele = npos, time = npos;
};

// Whether the text at p (with end e) begins with what; short tags, so a
// plain loop beats a library call.
template <size_t N>
bool Follows(const char* p, const char* e, const char (&what)[N])
{
    if (static_cast<size_t>(e - p) < N - 1)
        return false;
    for (size_t i = 0; i < N - 1; ++i)
        if (p[i] != what[i])
            return false;
    return true;
}

LineTags FindTags(std::string_view line)
{
    LineTags t;
    const char* data = line.data();
    const char* end = data + line.size();
    const char* p = data;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p)
            break;
        const size_t pos = static_cast<size_t>(p - data);
        ++p;
        if (p == end)
            break;
        switch (*p) {
        case 't':
            if (t.trkpt == npos && Follows(p, end, "trkpt"))
                t.trkpt = pos;
            else if (t.trk == npos && Follows(p, end, "trk>"))
                t.trk = pos;
            else if (t.time == npos && Follows(p, end, "time>"))
                t.time = pos;
            break;
        case '/':
            if (t.trkptEnd == npos && Follows(p, end, "/trkpt>"))
                t.trkptEnd = pos;
            break;
        case 'e':
            if (t.ele == npos && Follows(p, end, "ele>"))
                t.ele = pos;
            break;
        }
    }
    return t;
}

bool TwoDigits(std::string_view s, size_t pos, int& value)
{
    char a = s[pos], b = s[pos + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return false;
    value = (a - '0') * 10 + (b - '0');
    return true;
}

void StoreNumber(std::string_view text, bool& ok, double& value)
{
    std::optional<double> v = ParseNumber(text);
    ok = v.has_value();
    value = ok ? *v : 0;
}

}  // namespace

std::optional<double> GpxTimeValue(std::string_view time)
{
    if (time.size() != 20)
        return std::nullopt;
    // Characters 1-4 year, 6-7 month, 9-10 day, 12-19 the time of day; the
    // separators between the date's parts and the zone letter are not read.
    int y1, y2, month, day, hour, minute, second;
    if (!TwoDigits(time, 0, y1) || !TwoDigits(time, 2, y2) || !TwoDigits(time, 5, month)
        || !TwoDigits(time, 8, day) || !TwoDigits(time, 11, hour) || time[13] != ':'
        || !TwoDigits(time, 14, minute) || time[16] != ':' || !TwoDigits(time, 17, second))
        return std::nullopt;
    std::optional<double> date = EncodeDateValue(y1 * 100 + y2, month, day);
    std::optional<double> clock = EncodeTimeValue(hour, minute, second);
    if (!date || !clock)
        return std::nullopt;
    return *date + *clock;
}

void TrimZeros(std::string& text)
{
    if (text.find('.') == std::string::npos)
        return;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
}

bool IsOutsideRegion(double lon, double lat)
{
    if (lat < 54.31766 || lon < 19.6361 || lat > 55.29453 || lon > 22.88157)
        return true;
    for (const Box& b : kCutOutBoxes)
        if (lon > b.west && lon < b.east && lat > b.south && lat < b.north)
            return true;
    return false;
}

void StopForCoordinate(const TrackTable& track, std::string_view text)
{
    throw RunStop(Say("Файл ") + SayData(track.path) + Say(": координата \"") + std::string(text)
                  + Say("\" не является числом"));
}

double PointDistance(const TrackTable& track, size_t a, size_t b)
{
    const TrackPoint& pa = track[a];
    const TrackPoint& pb = track[b];
    if (!pa.latIsNumber)
        StopForCoordinate(track, pa.Lat.View());
    if (!pa.lonIsNumber)
        StopForCoordinate(track, pa.Lon.View());
    if (!pb.latIsNumber)
        StopForCoordinate(track, pb.Lat.View());
    if (!pb.lonIsNumber)
        StopForCoordinate(track, pb.Lon.View());
    return static_cast<double>(TrackDistance(pa.lon, pa.lat, pb.lon, pb.lat));
}

namespace {

[[noreturn]] void StopForMissingTrack(const std::string& path)
{
    throw RunStop(Say("Файл ") + SayData(path) + Say(" не найден!"));
}

}  // namespace

std::optional<FileStamp> TrackFileStamp(const std::string& path)
{
    const RegularFileStatus file = LookUpRegularFile(path);
    if (!file.exists)
        StopForMissingTrack(path);
    if (!file.readable)
        return std::nullopt;
    return file.stamp;
}

void LoadTrack(TrackTable& track, const std::string& path)
{
    track.path = path;
    track.PointCount = 0;
    track.SegmentCount = 0;
    bool pendingSegment = true;
    if (!IsRegularFile(path))
        StopForMissingTrack(path);
    track.OutsideRegion = false;
    if (track.points.empty())
        track.points.resize(1024);

    std::string lat, lon, ele, time;
    LineReader reader(path);
    std::string_view line;
    while (reader.Next(line)) {
        const LineTags tags = FindTags(line);
        if (tags.trk != npos)
            pendingSegment = true;
        if (tags.trkpt != npos) {
            time.clear();
            TakeAttribute(line, "lat=\"", lat);
            TakeAttribute(line, "lon=\"", lon);
        }
        if (lat.empty() || lon.empty())
            continue;
        if (tags.ele != npos)
            ele.assign(NumberRun(line.substr(tags.ele + 5)));
        if (tags.time != npos) {
            std::string_view rest = line.substr(tags.time + 6);
            time.assign(rest.substr(0, rest.find('<')));
        }
        bool complete = tags.trkptEnd != npos
                        || (tags.trkpt != npos && line.find("/>", tags.trkpt + 6) != npos);
        if (!complete)
            continue;
        if (ele.empty())
            ele = "0";
        TrimZeros(lat);
        TrimZeros(lon);
        TrimZeros(ele);

        size_t n = ++track.PointCount;
        if (n >= track.points.size())
            track.points.resize(track.points.size() * 2);
        TrackPoint& p = track[n];
        p.Lat.Assign(lat);
        p.Lon.Assign(lon);
        p.Ele.Assign(ele);
        p.Time.Assign(time);
        p.Keep = true;
        StoreNumber(p.Lat.View(), p.latIsNumber, p.lat);
        StoreNumber(p.Lon.View(), p.lonIsNumber, p.lon);
        std::optional<double> t = GpxTimeValue(p.Time.View());
        p.timeIsDate = t.has_value();
        p.time = t ? *t : 0;

        if (!track.OutsideRegion) {
            // The test reads the texts before they were cut to their fields.
            bool whole = lat.size() <= 15 && lon.size() <= 15;
            std::optional<double> la = whole ? (p.latIsNumber ? std::optional(p.lat) : std::nullopt)
                                             : ParseNumber(lat);
            std::optional<double> lo = whole ? (p.lonIsNumber ? std::optional(p.lon) : std::nullopt)
                                             : ParseNumber(lon);
            if (la && lo && IsOutsideRegion(*lo, *la))
                track.OutsideRegion = true;
        }

        // A new track that starts where the previous one ended continues its line.
        if (pendingSegment && n > 1 && PointDistance(track, n - 1, n) < 5)
            pendingSegment = false;
        p.NewSegment = pendingSegment;
        if (pendingSegment) {
            pendingSegment = false;
            ++track.SegmentCount;
        }
    }
}
