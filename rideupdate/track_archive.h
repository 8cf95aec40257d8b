#pragma once
// The fetched track archives, unpacked by the updater itself before the
// unpack script runs, so that what an archive may put into tracks/ is
// decided by plain checks: a RAR archive by its signature, one regular
// member of the track's name, at most kTrackMemberLimit bytes, beginning as
// an XML document. Anything else is refused and the old track stays.
#include <cstdint>
#include <string>
#include <vector>

// Far above any real track (a day at one point a second is a few MB), far
// below what fills a disk.
constexpr uint64_t kTrackMemberLimit = uint64_t{512} << 20;

// Unpacks tracks/NAME.rar, member NAME.gpx, into tracks/NAME.gpx (relative
// to the current folder). The new track is written to an exclusively
// created temporary file beside it and renamed into place only when
// complete and checked. The archive is removed whatever the outcome.
// Returns an empty text when the track was unpacked, otherwise the note
// that names the archive and why it was not (missing, refused, unreadable).
std::string UnpackTrackArchive(const std::string& name, uint64_t memberLimit = kTrackMemberLimit);

// UnpackTrackArchive for the archive of every download list entry
// (ArchiveBaseName), in order; the notes, one per entry.
std::vector<std::string> UnpackTrackArchives(const std::vector<std::string>& downloadList,
                                             uint64_t memberLimit = kTrackMemberLimit);
