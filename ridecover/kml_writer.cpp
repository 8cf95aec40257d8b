#include "ridecover/kml_writer.h"

#include "ridecover/run_stop.h"

#include "common/ioerror.h"
#include "common/textio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

constexpr std::string_view kEol = "\r\n";

struct LineStyle {
    const char* id;
    const char* color;  // aabbggrr
};
constexpr LineStyle kStyles[] = {
    {"sn_day_trip", "99ff5500"},     {"sn_night_trip", "99ff0055"},
    {"sn_short_voyage", "99ff0000"}, {"sn_long_voyage", "997f0000"},
    {"sn_great_voyage", "99000055"}, {"sn_brevet", "990000aa"},
};

// Control characters other than tab, line feed and carriage return are not
// allowed anywhere in an XML document.
bool IsXmlChar(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

KmlOutputs::KmlOutputs(const std::string& kmlpath)
{
    try {
        for (int i = 0; i < 3; ++i) {
            const std::string path = kmlpath + kOutputNames[i];
            struct stat st;
            if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                ThrowIoError(path, EISDIR);
            outputs_[i] = std::make_unique<AtomicFileWriter>(path);
        }
    } catch (...) {
        Discard();
        throw;
    }
}

KmlOutputs::~KmlOutputs() { Discard(); }

void KmlOutputs::Discard()
{
    for (auto& out : outputs_)
        out.reset();
}

void KmlOutputs::Write(OutputMode mode, std::string_view text)
{
    for (int i = 0; i < 3; ++i) {
        if (i == 1 && mode == kOutsideRides)
            continue;
        if (i == 2 && mode == kInsideRides)
            continue;
        outputs_[i]->Write(text);
    }
}

void KmlOutputs::Commit()
{
    // Everything on disk first, so that a full disk leaves all three old files.
    for (int i = 2; i >= 0; --i)
        outputs_[i]->Finish();
    for (int i = 2; i >= 0; --i)
        outputs_[i]->Publish();
}

std::string XmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (IsXmlChar(static_cast<unsigned char>(c)))
                out += c;
        }
    }
    return out;
}

std::string CdataText(std::string_view text)
{
    // Drop first, then split: dropping a character can join "]]" and ">".
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (IsXmlChar(static_cast<unsigned char>(c)))
            kept += c;
    std::string out;
    out.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept.compare(i, 3, "]]>") == 0) {
            out += "]]]]><![CDATA[>";
            i += 2;
        } else {
            out += kept[i];
        }
    }
    return out;
}

std::string KmlHeader()
{
    std::string h;
    auto line = [&h](std::string_view text) {
        h += text;
        h += kEol;
    };
    line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line("<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
         "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">");
    line("<Document>");
    line("<name>mrv-covering.kml</name>");
    for (const LineStyle& s : kStyles) {
        line(std::string("<Style id=\"") + s.id + "\">");
        line("<LineStyle>");
        line(std::string("<color>") + s.color + "</color>");
        line("<width>6</width>");
        line("</LineStyle>");
        line("</Style>");
    }
    line("<Folder>");
    line("<name>mrv-covering</name>");
    line("<open>1</open>");
    return h;
}

std::string KmlFooter() { return "</Folder>\r\n</Document>\r\n</kml>\r\n"; }

void AppendRidePlacemarks(std::string& out, const RideEntry& ride, const TrackTable& track,
                          const std::string& siteAddress)
{
    const size_t n = track.SegmentCount;
    if (n == 0)
        return;
    const std::string code = XmlText(ToUtf8(RideCode(ride)));
    const std::string description = CdataText(RideDescription(ride, siteAddress));
    const std::string_view style = StyleId(RideCategory(ride));
    size_t i = 1;
    for (size_t s = 1; s <= n; ++s) {
        out += "<Placemark>\r\n<name>";
        out += code;
        if (n > 1)
            out += "(" + std::to_string(s) + "/" + std::to_string(n) + ")";
        out += "</name>\r\n<description><![CDATA[";
        out += description;
        out += "]]></description>\r\n<styleUrl>#";
        out += style;
        out += "</styleUrl>\r\n<LineString>\r\n<tessellate>1</tessellate>\r\n<coordinates>\r\n";
        // The last point before the next segment's first one is not written.
        while (i <= track.PointCount && !(i < track.PointCount && track[i + 1].NewSegment)) {
            const TrackPoint& p = track[i];
            if (p.Keep) {
                out += p.Lon.View();
                out += ',';
                out += p.Lat.View();
                out += ',';
                out += p.Ele.View();
                out += ' ';
            }
            ++i;
        }
        ++i;
        out += "</coordinates>\r\n</LineString>\r\n</Placemark>\r\n";
    }
}

PlacemarkDefinition ReadPlacemarkFile(const std::string& path)
{
    PlacemarkDefinition d;
    if (!IsRegularFile(path))
        return d;
    LineReader reader(path);
    std::string_view line;
    auto take = [&line](std::string_view key, std::string& value) {
        if (line.size() > key.size() && line.starts_with(key))
            value = line.substr(key.size());
    };
    while (reader.Next(line)) {
        take("name=", d.name);
        take("descr=", d.description);
        take("style=", d.style);
        take("file=", d.file);
    }
    return d;
}

std::string ReadKmlCoordinates(const std::string& path, std::ostream& console)
{
    constexpr std::string_view kOpen = "<coordinates>";
    constexpr std::string_view kClose = "</coordinates>";
    std::string result;
    if (!IsRegularFile(path))
        return result;
    console << Say("Загрузка ") << SayData(path) << std::flush;
    LineReader reader(path);
    std::string_view line;
    bool inside = false;
    while (reader.Next(line)) {
        size_t open = line.find(kOpen);
        if (open != std::string_view::npos) {
            inside = true;
            console << '.' << std::flush;
        }
        if (!inside)
            continue;
        size_t start = open == std::string_view::npos ? 0 : open + kOpen.size();
        size_t close = line.find(kClose);
        size_t end = close == std::string_view::npos ? line.size() : close;
        if (start < end)
            result.append(line.substr(start, end - start));
        if (end == 0 || line[end - 1] != ' ')
            result += ' ';
        if (close != std::string_view::npos)
            inside = false;
    }
    console << "ok\n" << std::flush;
    return result;
}

std::string ExtraPlacemark(const std::string& path, std::ostream& console)
{
    PlacemarkDefinition d = ReadPlacemarkFile(path);
    if (!d.Complete())
        return {};
    std::string coordinates = ReadKmlCoordinates(d.file, console);
    return "<Placemark>\r\n<name>" + XmlText(ToUtf8(d.name)) + "</name>\r\n<description><![CDATA["
           + CdataText(ToUtf8(d.description)) + "]]></description>\r\n<styleUrl>#"
           + XmlText(ToUtf8(d.style)) + "</styleUrl>\r\n<LineString>\r\n<tessellate>1</tessellate>\r\n<coordinates>"
           + XmlText(coordinates) + "</coordinates>\r\n</LineString>\r\n</Placemark>\r\n";
}
