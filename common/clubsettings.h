#pragma once
// Where the club's web site lives and how its pages end, shared by every
// program through one optional club.ini in the working folder.
#include <cstdint>
#include <string>
#include <string_view>

struct ClubSettings {
    std::string siteAddress;   // scheme and host, no trailing "/"
    std::string footerMarker;  // UTF-8
};

constexpr char kDefaultSiteAddress[] = "http://127.0.0.1:8765";
constexpr char kDefaultFooterMarker[] =
    "\xD0\x94\xD0\xB8\xD0\xB7\xD0\xB0\xD0\xB9\xD0\xBD \xD0\xB8 \xD0\xBF\xD0\xBE\xD0\xB4\xD0\xB4\xD0\xB5"
    "\xD1\x80\xD0\xB6\xD0\xBA\xD0\xB0 \xD1\x81\xD0\xB0\xD0\xB9\xD1\x82\xD0\xB0: \xD0\xB2\xD0\xB5\xD0\xBB"
    "\xD0\xBE\xD0\xBA\xD0\xBB\xD1\x83\xD0\xB1 MRV";  // "Дизайн и поддержка сайта: велоклуб MRV"

// Reads folder/club.ini if it exists; missing keys keep their defaults.
ClubSettings LoadClubSettings(const std::string& folder = ".");

// The host of an address such as "http://velo.example.org:8080/x" ("velo.example.org").
std::string SiteHost(const std::string& siteAddress);

// The site's addresses, written here only, so the viewer's link, the coverage
// map's descriptions and the updater's downloads cannot drift apart.
// codeText is a ride's code as the catalogue writes it ("v0042", "b0005").
std::string RidePageAddress(const std::string& siteAddress, std::string_view codeText);
std::string RidePageAddress(const std::string& siteAddress, uint16_t code);
std::string TrackArchiveAddress(const std::string& siteAddress, std::string_view codeText);
std::string RideListAddress(const std::string& siteAddress);
