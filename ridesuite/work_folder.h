#pragma once
// The working folder of an installed suite: where it is, and what a first
// start puts into it so that the viewer opens on valid, empty data.
#include <filesystem>
#include <string>

// The street maps' example in share/maps/ and the working folder's maps/:
// not an .ini, so that it lists no map until it is copied to one.
inline constexpr char kMapsExample[] = "example.ini.sample";

// $XDG_DATA_HOME/ridesuite, or ~/.local/share/ridesuite when XDG_DATA_HOME
// is unset, empty or relative (as the XDG base directory rules say).
// Throws std::runtime_error when neither it nor HOME is usable.
std::filesystem::path DefaultWorkFolder();

// Makes folder and fills in what it lacks from the installed data folder
// share: the region map klgreg.bmp with its vectors klgreg.gpkg, club.ini,
// an empty tracks/ and, where there is no maps/ yet, maps/ with the
// commented example of a street map's description. Files
// the user already has are never replaced. Throws std::runtime_error (or
// std::filesystem::filesystem_error) with the reason.
void LayOutWorkFolder(const std::filesystem::path& folder, const std::filesystem::path& share);

// An empty catalogue vplist.txt, when there is none, so the viewer starts
// without an error and shows the outdated-data banner that asks for an update.
void WriteEmptyCatalogue(const std::filesystem::path& folder);
