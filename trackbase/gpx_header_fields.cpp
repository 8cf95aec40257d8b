// A plain search for the few tags concerned, not an XML parse: the track
// compiler's own scan looks only at points, and these fields only describe
// the ride. Each found element's text runs to the next "<"; CDATA and
// nested markup give no text.
#include "trackbase/gpx_header_fields.h"

#include "common/codepage.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t kMaxField = 1024;

// The first start tag `name` ("<trk" followed by ">" or blank) at or after
// from and before limit; npos for none. Returns where its content begins.
size_t FindElement(std::string_view text, std::string_view name, size_t from, size_t limit)
{
    while (from < limit) {
        const size_t at = text.find(name, from);
        if (at == std::string_view::npos || at >= limit)
            return std::string_view::npos;
        const size_t after = at + name.size();
        if (after < text.size() && (text[after] == '>' || text[after] == ' ' || text[after] == '\t'
                                    || text[after] == '\r' || text[after] == '\n')) {
            const size_t close = text.find('>', after);
            return close == std::string_view::npos ? std::string_view::npos : close + 1;
        }
        from = after;
    }
    return std::string_view::npos;
}

bool IsUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        i += length;
    }
    return true;
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The element's text from `at` to the next "<", entities decoded, blanks
// around it and control characters dropped.
std::string ElementText(std::string_view text, size_t at)
{
    const size_t end = text.find('<', at);
    if (end == std::string_view::npos)
        return {};
    std::string_view raw = text.substr(at, std::min(end - at, kMaxField));
    std::string bytes = IsUtf8(raw) ? std::string(raw) : Cp1251ToUtf8(raw);
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '&') {
            const size_t semi = bytes.find(';', i);
            if (semi != std::string::npos && semi - i <= 10) {
                const std::string entity = bytes.substr(i + 1, semi - i - 1);
                uint32_t code = 0;
                bool known = true;
                if (entity == "amp")
                    code = '&';
                else if (entity == "lt")
                    code = '<';
                else if (entity == "gt")
                    code = '>';
                else if (entity == "quot")
                    code = '"';
                else if (entity == "apos")
                    code = '\'';
                else if (entity.size() > 1 && entity[0] == '#') {
                    const bool hex = entity[1] == 'x' || entity[1] == 'X';
                    for (size_t k = hex ? 2 : 1; k < entity.size() && known; ++k) {
                        const char d = entity[k];
                        const int v = d >= '0' && d <= '9' ? d - '0'
                                      : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                                      : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                                   : -1;
                        known = v >= 0;
                        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(std::max(v, 0));
                    }
                } else {
                    known = false;
                }
                if (known) {
                    AppendUtf8(out, code);
                    i = semi;
                    continue;
                }
            }
        }
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

GpxHeaderFields ReadGpxHeaderFields(std::string_view text)
{
    GpxHeaderFields fields;
    const size_t npos = std::string_view::npos;
    const size_t trk = FindElement(text, "<trk", 0, text.size());
    const size_t firstPoint = FindElement(text, "<trkpt", trk == npos ? 0 : trk, text.size());
    if (trk != npos) {
        // The track's own name stands before its first segment or point.
        size_t limit = std::min({text.find("<trkseg", trk), text.find("<trkpt", trk), text.find("</trk>", trk)});
        if (limit == npos)
            limit = text.size();
        const size_t name = FindElement(text, "<name", trk, limit);
        if (name != npos)
            fields.name = ElementText(text, name);
    }
    if (fields.name.empty()) {
        const size_t metadata = FindElement(text, "<metadata", 0, trk == npos ? text.size() : trk);
        if (metadata != npos) {
            size_t limit = text.find("</metadata>", metadata);
            if (limit == npos)
                limit = text.size();
            // Not the name of the metadata's author.
            const size_t author = FindElement(text, "<author", metadata, limit);
            const size_t authorEnd = author == npos ? npos : text.find("</author>", author);
            size_t from = metadata;
            for (;;) {
                const size_t name = FindElement(text, "<name", from, limit);
                if (name == npos)
                    break;
                if (author == npos || name < author || (authorEnd != npos && name > authorEnd)) {
                    fields.name = ElementText(text, name);
                    break;
                }
                from = name;
            }
        }
    }
    if (firstPoint != npos) {
        size_t limit = text.find("</trkpt>", firstPoint);
        if (limit == npos)
            limit = text.size();
        const size_t time = FindElement(text, "<time", firstPoint, limit);
        if (time != npos)
            fields.time = ElementText(text, time);
    }
    return fields;
}
