#pragma once
// The street maps that may lie beneath the rides: web tile servers (XYZ,
// Web Mercator) described by small INI files, MBTiles files, and the
// built-in OpenStreetMap entry.
//
// A web source's INI file (UTF-8, `Key=Value` lines; `#` and `;` start
// comments, `[section]` lines and unknown keys are ignored):
//
//     Name=Club streets
//     Url=https://{s}.tiles.example.org/{z}/{x}/{y}.png
//     Subdomains=a,b,c
//     Tms=false
//     TileSize=256
//     MinZoom=0
//     MaxZoom=18
//     Attribution=© Example contributors
//     AttributionLink=https://example.org/copyright
//     Http2=false
//
// Url takes {z}, {x}, {y} (or {-y}, rows counted from the south, as does
// Tms=true with {y}) and {s}, replaced by one of Subdomains chosen by the
// tile's place so that a tile always has the same address. Only http and
// https addresses with a host are taken. A file with a bad address, a bad
// number or a name already used is refused, with the reason, and left out.
// Http2=true says that an http server speaks HTTP/2 in the clear (h2c, with
// prior knowledge); https servers offer it by themselves.
#include <optional>
#include <string>
#include <vector>

enum class TileSourceKind { Web, MBTiles };

struct TileSource {
    std::string name;
    TileSourceKind kind = TileSourceKind::Web;
    std::string urlTemplate;
    std::vector<std::string> subdomains;
    bool tms = false;
    int tileSize = 256;
    int minZoom = 0;
    int maxZoom = 19;
    std::string attribution;
    std::string attributionLink;
    // An http server that speaks HTTP/2 without TLS.
    bool http2 = false;
    // The MBTiles file, for that kind.
    std::string file;
};

struct TileSourceRefusal {
    std::string file;    // as found in the folder, e.g. "maps/streets.ini"
    std::string reason;  // short, e.g. "the address is not http or https"
};

// Zoom levels a source may name.
constexpr int kMaxTileZoom = 24;

// The built-in OpenStreetMap standard tiles.
TileSource OpenStreetMapSource();

// Reads a web source from an INI file's text; `fallbackName` names it when
// the file has no Name. Returns the reason of a refusal in `reason`.
std::optional<TileSource> ParseTileSource(const std::string& text, const std::string& fallbackName,
                                          std::string& reason);

// Checks a URL template; empty when it is good, else the reason.
std::string CheckTileUrl(const std::string& urlTemplate, const std::vector<std::string>& subdomains);

// The address of tile (z, x, y) in XYZ order.
std::string ExpandTileUrl(const TileSource& source, int z, int x, int y);

struct TileSourceList {
    std::vector<TileSource> sources;  // the built-in entry first, then by file name
    std::vector<TileSourceRefusal> refused;
};

// The built-in entry and every *.ini and *.mbtiles file of `mapsFolder`
// (named in refusals as `shownFolder`/file). A missing folder lists the
// built-in entry alone.
TileSourceList LoadTileSources(const std::string& mapsFolder, const std::string& shownFolder = "maps");
