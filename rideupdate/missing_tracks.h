#pragma once
// The search of the ride catalogue for published tracks that the working
// folder lacks.
#include <string>
#include <string_view>
#include <vector>

// The code text ("v0042", "b0012") that a catalogue code line sets, or an
// empty text when the line sets none. Only "Код: V" and "Код: b" followed by
// four decimal digits count, so nothing else from the page can reach an
// address or the unpack script.
std::string CodeTextOfLine(std::string_view line);

// Reads the catalogue (code page 1251) and returns, in its order, the archive
// address siteAddress + "/maps/" + code text + "tr.rar" of every ride whose
// content line lists "GPS-трек" and whose track file tracks/<code>tr.gpx is
// missing from the current folder. Throws IoError when the catalogue cannot
// be read.
std::vector<std::string> MissingTrackAddresses(const std::string& cataloguePath, const std::string& siteAddress);
