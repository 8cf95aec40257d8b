#pragma once
// Turns the club's ride list page into the ride catalogue vplist.txt.
#include <string>
#include <string_view>
#include <vector>

// Name of the intermediate page file, written beside the catalogue and
// removed once the catalogue is complete.
constexpr char kPageFileName[] = "vplist_new.txt";

// The text without its markup: everything from a "<" up to the next ">" goes,
// and so does a ">" that closes nothing. Entities stay as written.
std::string StripTags(std::string_view text);

// pageTexts: each document's HTML as UTF-8 bytes. Returns false, touching no
// file, when no page holds footerMarker (UTF-8) once its tags are stripped;
// otherwise writes vplist.txt in the current folder and returns true. Throws
// IoError on a file error; vplist.txt is then left as it was.
bool BuildCatalogue(const std::vector<std::string>& pageTexts, std::string_view footerMarker);
