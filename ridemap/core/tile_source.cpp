#include "ridemap/core/tile_source.h"

#include "common/mbtiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

bool ReadInt(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool ReadBool(std::string_view text, bool& value)
{
    const std::string lower = Lower(text);
    if (lower == "true" || lower == "1" || lower == "yes") {
        value = true;
        return true;
    }
    if (lower == "false" || lower == "0" || lower == "no") {
        value = false;
        return true;
    }
    return false;
}

std::vector<std::string> SplitList(std::string_view text)
{
    std::vector<std::string> items;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = Trim(text.substr(0, comma));
        if (!item.empty())
            items.emplace_back(item);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

// A host name or address as URLs carry it: letters, digits, dots, hyphens,
// a port, or a bracketed IPv6 address; a placeholder may stand in it.
bool GoodAuthority(std::string_view authority)
{
    if (authority.empty() || authority.find('@') != std::string_view::npos)
        return false;
    for (char c : authority) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
                        c == '[' || c == ']' || c == '{' || c == '}' || c == '_';
        if (!ok)
            return false;
    }
    return authority.front() != ':';
}

}  // namespace

TileSource OpenStreetMapSource()
{
    TileSource source;
    source.name = "OpenStreetMap";
    source.urlTemplate = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
    source.minZoom = 0;
    source.maxZoom = 19;
    source.attribution = "\xC2\xA9 OpenStreetMap contributors";
    source.attributionLink = "https://www.openstreetmap.org/copyright";
    return source;
}

std::string CheckTileUrl(const std::string& urlTemplate, const std::vector<std::string>& subdomains)
{
    const std::string lower = Lower(urlTemplate);
    size_t rest = 0;
    if (lower.starts_with("https://"))
        rest = 8;
    else if (lower.starts_with("http://"))
        rest = 7;
    else
        return "the address is not http or https";
    for (unsigned char c : urlTemplate) {
        if (c <= ' ' || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\')
            return "the address has a space or a control character";
    }
    const size_t pathStart = urlTemplate.find('/', rest);
    if (!GoodAuthority(std::string_view(urlTemplate).substr(rest, pathStart - rest)))
        return "the address has no good host";
    // Every brace must open a known placeholder.
    bool z = false, x = false, y = false, s = false;
    for (size_t at = urlTemplate.find_first_of("{}"); at != std::string::npos;
         at = urlTemplate.find_first_of("{}", at + 1)) {
        if (urlTemplate[at] == '}')
            return "the address has a stray }";
        const size_t close = urlTemplate.find('}', at);
        if (close == std::string::npos)
            return "the address has an unclosed {";
        const std::string_view name = std::string_view(urlTemplate).substr(at + 1, close - at - 1);
        if (name == "z")
            z = true;
        else if (name == "x")
            x = true;
        else if (name == "y" || name == "-y")
            y = true;
        else if (name == "s")
            s = true;
        else
            return "the address has an unknown placeholder {" + std::string(name) + "}";
        at = close;
    }
    if (!z || !x || !y)
        return "the address lacks {z}, {x} or {y}";
    if (s && subdomains.empty())
        return "the address has {s} but no Subdomains";
    for (const std::string& sub : subdomains) {
        if (!GoodAuthority(sub) || sub.find_first_of("{}:") != std::string::npos)
            return "a subdomain is not a host name part";
    }
    if (s && urlTemplate.find("{s}") > pathStart)
        return "{s} stands outside the host";
    return {};
}

std::optional<TileSource> ParseTileSource(const std::string& text, const std::string& fallbackName,
                                          std::string& reason)
{
    TileSource source;
    source.attribution.clear();
    source.maxZoom = 19;
    std::istringstream in(text);
    std::string raw;
    bool first = true;
    bool haveUrl = false;
    while (std::getline(in, raw)) {
        std::string_view line = raw;
        if (first && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        first = false;
        line = Trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            reason = "a line is not Key=Value";
            return std::nullopt;
        }
        const std::string key = Lower(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (key == "name") {
            source.name = value;
        } else if (key == "url") {
            source.urlTemplate = value;
            haveUrl = true;
        } else if (key == "subdomains") {
            source.subdomains = SplitList(value);
        } else if (key == "tms") {
            if (!ReadBool(value, source.tms)) {
                reason = "Tms is not true or false";
                return std::nullopt;
            }
        } else if (key == "tilesize") {
            if (!ReadInt(value, source.tileSize) || (source.tileSize != 256 && source.tileSize != 512)) {
                reason = "TileSize is not 256 or 512";
                return std::nullopt;
            }
        } else if (key == "minzoom" || key == "maxzoom") {
            int& zoom = key == "minzoom" ? source.minZoom : source.maxZoom;
            if (!ReadInt(value, zoom) || zoom < 0 || zoom > kMaxTileZoom) {
                reason = (key == "minzoom" ? "MinZoom" : "MaxZoom") + std::string(" is not a zoom from 0 to 24");
                return std::nullopt;
            }
        } else if (key == "attribution") {
            source.attribution = value;
        } else if (key == "attributionlink") {
            source.attributionLink = value;
        } else if (key == "http2") {
            if (!ReadBool(value, source.http2)) {
                reason = "Http2 is not true or false";
                return std::nullopt;
            }
        }
    }
    if (!haveUrl) {
        reason = "no Url";
        return std::nullopt;
    }
    if (std::string why = CheckTileUrl(source.urlTemplate, source.subdomains); !why.empty()) {
        reason = why;
        return std::nullopt;
    }
    if (source.minZoom > source.maxZoom) {
        reason = "MinZoom is above MaxZoom";
        return std::nullopt;
    }
    if (!source.attributionLink.empty()) {
        const std::string link = Lower(source.attributionLink);
        if (!link.starts_with("http://") && !link.starts_with("https://")) {
            reason = "AttributionLink is not http or https";
            return std::nullopt;
        }
    }
    if (source.name.empty())
        source.name = fallbackName;
    return source;
}

std::string ExpandTileUrl(const TileSource& source, int z, int x, int y)
{
    const long long side = 1LL << z;
    const long long south = side - 1 - y;
    const long long row = source.tms ? south : y;
    std::string url;
    const std::string& t = source.urlTemplate;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '{') {
            url += t[i];
            continue;
        }
        const size_t close = t.find('}', i);
        const std::string_view name = std::string_view(t).substr(i + 1, close - i - 1);
        if (name == "z")
            url += std::to_string(z);
        else if (name == "x")
            url += std::to_string(x);
        else if (name == "y")
            url += std::to_string(row);
        else if (name == "-y")
            url += std::to_string(south);
        else if (name == "s" && !source.subdomains.empty())
            url += source.subdomains[static_cast<size_t>(x + y) % source.subdomains.size()];
        i = close;
    }
    return url;
}

TileSourceList LoadTileSources(const std::string& mapsFolder, const std::string& shownFolder)
{
    namespace fs = std::filesystem;
    TileSourceList list;
    list.sources.push_back(OpenStreetMapSource());
    std::error_code error;
    if (!fs::is_directory(mapsFolder, error))
        return list;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(mapsFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string ext = Lower(it->path().extension().string());
        if ((ext == ".ini" || ext == ".mbtiles") && it->is_regular_file(error))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::set<std::string> names;
    for (const TileSource& source : list.sources)
        names.insert(source.name);
    for (const fs::path& path : files) {
        const std::string shown = shownFolder + "/" + path.filename().string();
        const std::string stem = path.stem().string();
        std::optional<TileSource> source;
        std::string reason;
        if (Lower(path.extension().string()) == ".ini") {
            std::ifstream in(path, std::ios::binary);
            std::string text;
            // A source description is a few lines; a huge file is no such thing.
            constexpr std::streamsize kMaxBytes = 64 * 1024;
            text.resize(kMaxBytes + 1);
            in.read(text.data(), kMaxBytes + 1);
            text.resize(static_cast<size_t>(in.gcount()));
            if (text.size() > static_cast<size_t>(kMaxBytes))
                reason = "the file is too large";
            else
                source = ParseTileSource(text, stem, reason);
        } else {
            MBTilesReader reader(path.string());
            if (!reader.Ok()) {
                reason = "not a readable MBTiles file (" + reader.Error() + ")";
            } else if (const std::string& format = reader.Info().format;
                       !format.empty() && format != "png" && format != "jpg" && format != "jpeg" && format != "webp") {
                reason = "its tiles are not pictures (" + format + ")";
            } else {
                source.emplace();
                source->kind = TileSourceKind::MBTiles;
                source->name = reader.Info().name.empty() ? stem : reader.Info().name;
                source->attribution = reader.Info().attribution;
                source->minZoom = reader.Info().minZoom;
                source->maxZoom = reader.Info().maxZoom;
                source->file = path.string();
            }
        }
        if (source && names.contains(source->name)) {
            reason = "the name \"" + source->name + "\" is already used";
            source.reset();
        }
        if (!source) {
            list.refused.push_back({shown, reason});
            continue;
        }
        names.insert(source->name);
        list.sources.push_back(std::move(*source));
    }
    return list;
}
