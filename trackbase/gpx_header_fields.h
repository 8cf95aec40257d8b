#pragma once
// The GPX <name> and first time stamp of a track file, for ridemap.gpkg.
#include <string>
#include <string_view>

struct GpxHeaderFields {
    std::string name;  // UTF-8, empty when none
    std::string time;  // as written, empty when none
};

// Looked for in the text's beginning (the first block that trackbase reads
// of a file, where GPS tools write them): the name of the first <trk>, else
// the file's own in <metadata>; the <time> of the first <trkpt>. Entities
// are decoded; a name that is no UTF-8 is taken as code page 1251.
GpxHeaderFields ReadGpxHeaderFields(std::string_view text);
