#include "common/clubsettings.h"

#include "common/ridecode.h"
#include "common/textio.h"

ClubSettings LoadClubSettings(const std::string& folder)
{
    ClubSettings settings{kDefaultSiteAddress, kDefaultFooterMarker};
    const std::string path = folder + "/club.ini";
    if (!IsRegularFile(path))
        return settings;
    LineReader reader(path);
    std::string_view line;
    bool first = true;
    while (reader.Next(line)) {
        if (first && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);  // an editor's byte order mark
        first = false;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        if (key == "SiteAddress")
            settings.siteAddress = value;
        else if (key == "FooterMarker")
            settings.footerMarker = value;
    }
    return settings;
}

std::string SiteHost(const std::string& siteAddress)
{
    std::string_view rest = siteAddress;
    size_t scheme = rest.find("://");
    if (scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    size_t at = rest.rfind('@');
    if (at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    if (!rest.starts_with('[')) {
        size_t colon = rest.find(':');
        rest = rest.substr(0, colon);
    } else {
        rest = rest.substr(0, rest.find(']') + 1);
    }
    return std::string(rest);
}

std::string RidePageAddress(const std::string& siteAddress, std::string_view codeText)
{
    return siteAddress + "/ru/vplist.php#" + std::string(codeText);
}

std::string RidePageAddress(const std::string& siteAddress, uint16_t code)
{
    return RidePageAddress(siteAddress, RideCodeText(code));
}

std::string TrackArchiveAddress(const std::string& siteAddress, std::string_view codeText)
{
    return siteAddress + "/maps/" + std::string(codeText) + "tr.rar";
}

std::string RideListAddress(const std::string& siteAddress)
{
    return siteAddress + "/vplist";
}
