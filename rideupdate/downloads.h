#pragma once
// The download list's lines as the window shows them (UTF-8): an archive
// address, later followed by the downloaded mark once the archive is in
// tracks/.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr char kDownloadedMark[] = " - \xD0\xB7\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB6\xD0\xB5\xD0\xBD";  // " - загружен"

// Last character "н", the mark's last letter.
bool IsMarkedLine(std::string_view line);
// Last character "r", the end of "tr.rar".
bool IsWaitingLine(std::string_view line);

// Appends the mark to every waiting line whose archive, tracks/ + the line's
// last 11 characters, exists in the current folder. Returns the number of
// marked lines afterwards.
size_t MarkDownloadedLines(std::vector<std::string>& lines);

// The first line that is not marked (an empty line included), or
// lines.size() when every line is marked.
size_t FirstUnmarkedLine(const std::vector<std::string>& lines);

// True for a name that can only mean a file directly in its folder: not
// empty, no folder separator, no "..", not hidden, no control character.
bool IsPlainFileName(std::string_view name);
