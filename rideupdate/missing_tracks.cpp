#include "rideupdate/missing_tracks.h"

#include "common/catalogue_format.h"
#include "common/catalogue_records.h"
#include "common/clubsettings.h"
#include "common/textio.h"

std::string CodeTextOfLine(std::string_view line)
{
    if (!line.starts_with(kPrefixCode) || line.size() < 10)
        return {};
    std::string_view rest = line.substr(kPrefixCode.size());
    if (!rest.starts_with(' '))
        return {};
    char letter = rest[1];
    if (letter != 'V' && letter != 'b')
        return {};
    std::string_view digits = rest.substr(2, 4);
    for (char c : digits)
        if (c < '0' || c > '9')
            return {};
    return (letter == 'V' ? "v" : "b") + std::string(digits);
}

std::vector<std::string> MissingTrackAddresses(const std::string& cataloguePath, const std::string& siteAddress)
{
    std::vector<std::string> addresses;
    CatalogueRecordReader reader(cataloguePath);
    std::vector<std::string> record;
    // The latest code line's code stands until the next one, across record
    // boundaries, as the catalogue's readers have always taken it.
    std::string codeText;
    while (reader.Next(record)) {
        for (const std::string& line : record) {
            std::string fromLine = CodeTextOfLine(line);
            if (!fromLine.empty())
                codeText = fromLine;
            if (!codeText.empty() && line.starts_with(kPrefixContent)
                && line.find(kGpsTrackMark) != std::string::npos && !IsRegularFile("tracks/" + codeText + "tr.gpx"))
                addresses.push_back(TrackArchiveAddress(siteAddress, codeText));
        }
    }
    return addresses;
}
