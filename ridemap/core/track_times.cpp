#include "ridemap/core/track_times.h"

#include "common/gpx_points.h"
#include "common/numtext.h"
#include "common/textio.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Plain searches on the rest of one lower-cased line; tracks are read for a
// few listed rides only.
class TimeCursor {
public:
    explicit TimeCursor(std::string_view line) : line_(line) {}
    size_t Find(GpxTag tag) const { return line_.find(kGpxTags[tag], cut_); }
    bool CutAfter(GpxTag tag)
    {
        const size_t at = Find(tag);
        if (at == std::string_view::npos)
            return false;
        cut_ = at + kGpxTags[tag].size();
        return true;
    }
    void TakeAttribute(std::string& value) { Take(line_.find('"', cut_), 1, value); }
    void TakeTime(std::string& value) { Take(Find(kGpxTimeEnd), kGpxTags[kGpxTimeEnd].size(), value); }

private:
    // The text up to end, the rest going on after the end's mark; without
    // an end the value is empty.
    void Take(size_t end, size_t markSize, std::string& value)
    {
        if (end == std::string_view::npos) {
            value.clear();
            return;
        }
        value.assign(line_.substr(cut_, end - cut_));
        cut_ = end + markSize;
    }

    std::string_view line_;
    size_t cut_ = 0;
};

struct Collector {
    std::vector<TimedPoint>& points;
    void TrackEnd() {}
    void Point(const std::string& lonText, const std::string& latText, const std::string&, const std::string& time)
    {
        const std::optional<double> lon = ParseNumber(lonText);
        const std::optional<double> lat = ParseNumber(latText);
        if (!lon || !lat)
            return;
        points.push_back({*lon, *lat, ParseGpxTime(time).value_or(std::numeric_limits<double>::quiet_NaN())});
    }
};

// Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm).
long long DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<long long>(era) * 146097 + doe - 719468;
}

// Exactly `count` digits at text[at], as a number.
bool Digits(std::string_view text, size_t at, size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<double> ParseGpxTime(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    int year, month, day, hour, minute, second;
    if (text.size() < 19 || !Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month)
        || text[7] != '-' || !Digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't')
        || !Digits(text, 11, 2, hour) || text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':'
        || !Digits(text, 17, 2, second))
        return std::nullopt;
    static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || hour > 23 || minute > 59
        || second > 60)
        return std::nullopt;
    double seconds = static_cast<double>(DaysFromCivil(year, month, day)) * 86400 + hour * 3600 + minute * 60 + second;
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        ++at;
        const size_t digits = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
            seconds += (text[at] - '0') * scale;
        if (at == digits)
            return std::nullopt;
    }
    const std::string_view zone = text.substr(at);
    if (zone.empty() || zone == "Z" || zone == "z")
        return seconds;
    int zoneHours, zoneMinutes;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !Digits(zone, 1, 2, zoneHours) || zone[3] != ':'
        || !Digits(zone, 4, 2, zoneMinutes))
        return std::nullopt;
    const double offset = zoneHours * 3600 + zoneMinutes * 60;
    return zone[0] == '+' ? seconds - offset : seconds + offset;
}

std::vector<TimedPoint> ReadTrackTimes(const std::string& path)
{
    std::vector<TimedPoint> points;
    if (!IsRegularFile(path))
        return points;
    LineReader reader(path);
    GpxPointReader<std::string, false, true> scan;
    Collector collector{points};
    std::string lower;
    std::string_view line;
    while (reader.Next(line)) {
        lower.assign(line);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        TimeCursor cursor(lower);
        scan.ScanLine(cursor, collector);
    }
    return points;
}
