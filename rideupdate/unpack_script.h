#pragma once
// The script that runs after the updater has unpacked the fetched track
// archives (track_archive.h): it names in its log the archives that were
// not unpacked, removes the archives, recompiles the route database, starts
// the viewer again and hands over to the site's own script.
#include "common/shellquote.h"

#include <string>
#include <string_view>
#include <vector>

constexpr char kUnpackScriptName[] = "unpack.sh";

// The archive's base name in an archive address: the 7 characters before the
// first ".rar" of its last path segment ("v0042tr" for .../maps/v0042tr.rar).
std::string ArchiveBaseName(std::string_view address);

// The script's lines (LF ends, for /bin/sh): for each address in order, a
// printf of its note to the standard error when notes holds a non-empty one
// at the same index (UnpackTrackArchives), and the removal of its archive;
// then trackbase, ridemap and mrvcov.sh. programDir is where trackbase and
// ridemap are installed.
std::string UnpackScriptText(const std::vector<std::string>& downloadList, const std::string& programDir,
                             const std::vector<std::string>& notes = {});

// Writes the script as unpack.sh in the current folder, replacing the old
// one only when complete. Throws IoError.
void WriteUnpackScript(const std::vector<std::string>& downloadList, const std::string& programDir,
                       const std::vector<std::string>& notes = {});
