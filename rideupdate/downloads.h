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

// The archive file name of a download list entry: the text after its last
// "/" (code text + "tr.rar" for the entries the list is built with).
std::string ArchiveFileName(std::string_view address);

// Which downloads the browser may save: only an archive the user asked for,
// under exactly the name that was asked for, and only while that request is
// pending. A page can start downloads on its own; those are refused.
class DownloadGate {
public:
    // The user asked for the archive of this name (one request per call).
    void Expect(const std::string& name);
    // A download offered under this name: true, and one request for the name
    // is used up, when one is pending; false otherwise.
    bool Admit(std::string_view name);
    // A request for this name ended without a download (no answer).
    void Withdraw(std::string_view name);

private:
    std::vector<std::string> pending_;
};
