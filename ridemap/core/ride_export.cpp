// Each ride's track file is read with the XML reader of
// common/gpx_track_text.h, which hands over the points' texts unconverted,
// so the GPX and KML files carry every coordinate, elevation and time
// exactly as the track file has them; only the GeoPackage, which stores
// numbers, converts them (to the nearest double, as every GIS reader does).
// Texts are written as UTF-8 with XML's five escapes; a control character
// that XML 1.0 forbids is dropped.
#include "ridemap/core/ride_export.h"

#include "common/filestamp.h"
#include "common/gpx_track_text.h"
#include "common/ioerror.h"
#include "common/program_info.h"
#include "common/ridecode.h"
#include "common/route_geopackage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string Escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out += c;
        }
    }
    return out;
}

// A file under a temporary name beside the target, renamed over it at
// Commit; removed when dropped uncommitted.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : target_(target)
    {
        std::string pattern = target + ".part-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            ThrowIoError(target, errno);
        name_ = pattern;
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr) {
            const int error = errno;
            close(fd);
            unlink(name_.c_str());
            ThrowIoError(target, error);
        }
    }
    ~TemporaryFile()
    {
        if (file_ != nullptr)
            std::fclose(file_);
        if (!committed_)
            unlink(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(std::string_view text)
    {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
            ThrowIoError(target_, errno);
    }
    void Commit()
    {
        // A file the disk has not taken whole must not replace the old one.
        if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0)
            ThrowIoError(target_, errno);
        // Readable as a file the user made, not only by its owner.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fileno(file_), 0666 & ~mask);
        FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0)
            ThrowIoError(target_, errno);
        if (std::rename(name_.c_str(), target_.c_str()) != 0)
            ThrowIoError(target_, errno);
        committed_ = true;
    }

private:
    std::string target_;
    std::string name_;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

void WriteGpxRide(TemporaryFile& out, const ExportRide& ride, const GpxTextTrack& track)
{
    std::string text = "  <trk>\n    <name>" + Escaped(ride.name) + "</name>\n";
    if (!ride.date.empty())
        text += "    <desc>" + Escaped(ride.date) + "</desc>\n";
    if (!ride.link.empty())
        text += "    <link href=\"" + Escaped(ride.link) + "\"><text>" + RideCodeText(ride.code) + "</text></link>\n";
    size_t begin = 0;
    for (uint32_t end : track.segmentEnds) {
        text += "    <trkseg>\n";
        for (size_t i = begin; i < end; ++i) {
            const GpxTextPoint& p = track.points[i];
            text += "      <trkpt lat=\"" + p.lat + "\" lon=\"" + p.lon + "\">";
            if (!p.ele.empty())
                text += "<ele>" + Escaped(p.ele) + "</ele>";
            if (!p.time.empty())
                text += "<time>" + Escaped(p.time) + "</time>";
            text += "</trkpt>\n";
        }
        text += "    </trkseg>\n";
        out.Write(text);
        text.clear();
        begin = end;
    }
    text += "  </trk>\n";
    out.Write(text);
}

void WriteKmlRide(TemporaryFile& out, const ExportRide& ride, const GpxTextTrack& track)
{
    std::string text = "    <Placemark>\n      <name>" + Escaped(ride.name) + "</name>\n";
    if (!ride.link.empty())
        text += "      <atom:link href=\"" + Escaped(ride.link) + "\"/>\n";
    std::string description = ride.date;
    if (!ride.link.empty())
        description += (description.empty() ? "" : "\n") + ride.link;
    if (!description.empty())
        text += "      <description>" + Escaped(description) + "</description>\n";
    text += "      <styleUrl>#ride</styleUrl>\n      <MultiGeometry>\n";
    size_t begin = 0;
    for (uint32_t end : track.segmentEnds) {
        text += "        <LineString><tessellate>1</tessellate><coordinates>";
        for (size_t i = begin; i < end; ++i) {
            const GpxTextPoint& p = track.points[i];
            if (i > begin)
                text += ' ';
            text += p.lon + ',' + p.lat;
            // A height only where it is a plain number, as KML's tuples are.
            if (!p.ele.empty() && p.ele.find_first_of(" ,\t") == std::string::npos)
                text += ',' + Escaped(p.ele);
        }
        text += "</coordinates></LineString>\n";
        out.Write(text);
        text.clear();
        begin = end;
    }
    text += "      </MultiGeometry>\n    </Placemark>\n";
    out.Write(text);
}

double Number(const std::string& text)
{
    double value = 0;
    const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    std::from_chars(begin, text.data() + text.size(), value);
    return value;
}

// A ride for the GeoPackage writer: its points as numbers, one chain per
// segment.
struct GeoRide {
    std::vector<GeoPoint> points;
    std::vector<uint32_t> ends;
};

GeoRide ToGeo(const GpxTextTrack& track)
{
    GeoRide geo;
    geo.points.reserve(track.points.size());
    for (const GpxTextPoint& p : track.points)
        geo.points.push_back({Number(p.lon), Number(p.lat)});
    geo.ends = track.segmentEnds;
    return geo;
}

bool Report(const ExportProgress& progress, size_t done, size_t total)
{
    return !progress || progress(done, total);
}

// The target must be a place for a plain file: a device or a folder there
// would be replaced by the rename.
void CheckTarget(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw IoError(path, "not a regular file");
}

void ExportText(const std::vector<ExportRide>& rides, const std::string& path, ExportFormat format,
                const ExportProgress& progress)
{
    TemporaryFile out(path);
    if (format == ExportFormat::Gpx) {
        out.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<gpx version=\"1.1\" creator=\"ridemap " + Escaped(SuiteVersion()) + "\""
                  " xmlns=\"http://www.topografix.com/GPX/1/1\""
                  " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                  " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n");
    } else {
        out.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
                  "  <Document>\n"
                  "    <name>ridemap</name>\n"
                  "    <Style id=\"ride\"><LineStyle><color>ffff0000</color><width>3</width></LineStyle></Style>\n");
    }
    for (size_t i = 0; i < rides.size(); ++i) {
        if (!Report(progress, i, rides.size()))
            throw ExportCancelled();
        const GpxTextTrack track = ReadGpxTrackText(rides[i].trackFile);
        if (format == ExportFormat::Gpx)
            WriteGpxRide(out, rides[i], track);
        else
            WriteKmlRide(out, rides[i], track);
    }
    out.Write(format == ExportFormat::Gpx ? "</gpx>\n" : "  </Document>\n</kml>\n");
    if (!Report(progress, rides.size(), rides.size()))
        throw ExportCancelled();
    out.Commit();
}

void ExportGeoPackage(std::vector<ExportRide> rides, const std::string& path, const ExportProgress& progress)
{
    // The writer takes rides in ascending code order, each once.
    std::sort(rides.begin(), rides.end(), [](const ExportRide& a, const ExportRide& b) { return a.code < b.code; });
    rides.erase(std::unique(rides.begin(), rides.end(),
                            [](const ExportRide& a, const ExportRide& b) { return a.code == b.code; }),
                rides.end());
    RouteGeoPackageWriter writer(path);
    for (size_t i = 0; i < rides.size(); ++i) {
        if (!Report(progress, i, rides.size()))
            throw ExportCancelled();
        const ExportRide& ride = rides[i];
        const GeoRide geo = ToGeo(ReadGpxTrackText(ride.trackFile));
        const std::optional<FileStamp> stamp = StampOfFile(ride.trackFile);
        RideTrackLines lines;
        lines.code = ride.code;
        lines.trackFile = ride.trackFile;
        lines.lengthKm = ride.lengthKm;
        lines.trackBytes = stamp ? stamp->size : 0;
        lines.trackModifiedNs = stamp ? stamp->modifiedNs : 0;
        lines.points = geo.points;
        lines.chainEnds = geo.ends;
        writer.Append(lines);
    }
    writer.Finish();
    if (!Report(progress, rides.size(), rides.size()))
        throw ExportCancelled();
    writer.Publish();
}

}  // namespace

ExportCancelled::ExportCancelled() : std::runtime_error("Экспорт отменён, файл не записан") {}

std::optional<ExportFormat> ExportFormatOf(std::string_view path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string extension(path.substr(dot + 1));
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "gpx")
        return ExportFormat::Gpx;
    if (extension == "kml")
        return ExportFormat::Kml;
    if (extension == "gpkg")
        return ExportFormat::GeoPackage;
    return std::nullopt;
}

void ExportRides(const std::vector<ExportRide>& rides, const std::string& path, const ExportProgress& progress)
{
    const std::optional<ExportFormat> format = ExportFormatOf(path);
    if (!format)
        throw IoError(path, "unknown format: the name must end in .gpx, .kml or .gpkg");
    CheckTarget(path);
    if (*format == ExportFormat::GeoPackage)
        ExportGeoPackage(rides, path, progress);
    else
        ExportText(rides, path, *format, progress);
}
