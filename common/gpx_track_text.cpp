// A pull parse: the reader walks the elements in document order; a <trkpt>
// inside a <trkseg> opens a point, whose lat and lon attributes and whose
// direct <ele> and <time> children are taken as text. Nothing from the
// network is ever loaded and entities are not expanded into the document.
#include "common/gpx_track_text.h"

#include "common/ioerror.h"
#include "common/textio.h"

#include <libxml/xmlreader.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct ReaderFree {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

std::string Take(xmlChar* text)
{
    if (text == nullptr)
        return {};
    std::string value(TrimBlanks(reinterpret_cast<const char*>(text)));
    xmlFree(text);
    return value;
}

// A plain decimal number within +-limit: digits with an optional sign and
// fraction, as GPX's xsd:decimal has it.
bool IsDecimalWithin(const std::string& text, double limit)
{
    if (text.empty())
        return false;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digits)
        return false;
    double value = 0;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= -limit && value <= limit;
}

std::string LocalName(xmlTextReader* reader)
{
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name ? reinterpret_cast<const char*>(name) : "";
}

// The first error the parser reports, for the message.
void KeepFirstError(void* arg, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator)
{
    auto* first = static_cast<std::string*>(arg);
    if (!first->empty() || severity == XML_PARSER_SEVERITY_WARNING
        || severity == XML_PARSER_SEVERITY_VALIDITY_WARNING)
        return;
    *first = "line " + std::to_string(xmlTextReaderLocatorLineNumber(locator)) + ": " + std::string(TrimBlanks(message ? message : ""));
}

}  // namespace

GpxTextTrack ReadGpxTrackText(const std::string& path)
{
    // Open it first, so that a missing file says so plainly.
    if (FILE* probe = std::fopen(path.c_str(), "rb"))
        std::fclose(probe);
    else
        ThrowIoError(path, errno);

    std::unique_ptr<xmlTextReader, ReaderFree> reader(
        xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader)
        throw IoError(path, "cannot be read as XML");
    std::string error;
    xmlTextReaderSetErrorHandler(reader.get(), KeepFirstError, &error);

    GpxTextTrack track;
    int segmentDepth = -1;  // inside a <trkseg> at this depth
    int pointDepth = -1;    // inside a <trkpt> at this depth
    GpxTextPoint point;
    const auto endSegment = [&] {
        if (!track.points.empty() && (track.segmentEnds.empty() || track.segmentEnds.back() != track.points.size()))
            track.segmentEnds.push_back(static_cast<uint32_t>(track.points.size()));
    };
    int status = 0;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
        const int type = xmlTextReaderNodeType(reader.get());
        const int depth = xmlTextReaderDepth(reader.get());
        if (type == XML_READER_TYPE_ELEMENT) {
            const std::string name = LocalName(reader.get());
            const bool empty = xmlTextReaderIsEmptyElement(reader.get()) == 1;
            if (segmentDepth < 0 && name == "trkseg") {
                if (!empty)
                    segmentDepth = depth;
            } else if (segmentDepth >= 0 && pointDepth < 0 && name == "trkpt") {
                point = GpxTextPoint{};
                point.lat = Take(xmlTextReaderGetAttribute(reader.get(), BAD_CAST "lat"));
                point.lon = Take(xmlTextReaderGetAttribute(reader.get(), BAD_CAST "lon"));
                pointDepth = depth;
                if (empty) {
                    if (IsDecimalWithin(point.lat, 90) && IsDecimalWithin(point.lon, 180))
                        track.points.push_back(std::move(point));
                    pointDepth = -1;
                }
            } else if (pointDepth >= 0 && depth == pointDepth + 1 && (name == "ele" || name == "time")) {
                std::string text = Take(xmlTextReaderReadString(reader.get()));
                (name == "ele" ? point.ele : point.time) = std::move(text);
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (pointDepth >= 0 && depth == pointDepth) {
                if (IsDecimalWithin(point.lat, 90) && IsDecimalWithin(point.lon, 180))
                    track.points.push_back(std::move(point));
                pointDepth = -1;
            } else if (segmentDepth >= 0 && depth == segmentDepth) {
                endSegment();
                segmentDepth = -1;
            }
        }
    }
    if (status != 0)
        throw IoError(path, "not well-formed XML" + (error.empty() ? std::string() : " (" + error + ")"));
    endSegment();
    return track;
}
