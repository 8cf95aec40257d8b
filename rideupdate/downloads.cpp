#include "rideupdate/downloads.h"

#include "common/textio.h"

namespace {

constexpr std::string_view kLastMarkLetter = "\xD0\xBD";  // "н"

// The last count characters of a UTF-8 text, or all of it if shorter.
std::string_view LastCharacters(std::string_view text, size_t count)
{
    size_t pos = text.size();
    while (pos > 0 && count > 0) {
        --pos;
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80)
            --count;
    }
    return text.substr(pos);
}

}  // namespace

bool IsMarkedLine(std::string_view line)
{
    return line.ends_with(kLastMarkLetter);
}

bool IsWaitingLine(std::string_view line)
{
    return line.ends_with('r');
}

size_t MarkDownloadedLines(std::vector<std::string>& lines)
{
    size_t marked = 0;
    for (std::string& line : lines) {
        if (IsWaitingLine(line) && IsRegularFile("tracks/" + std::string(LastCharacters(line, 11))))
            line += kDownloadedMark;
        if (IsMarkedLine(line))
            ++marked;
    }
    return marked;
}

size_t FirstUnmarkedLine(const std::vector<std::string>& lines)
{
    size_t i = 0;
    while (i < lines.size() && IsMarkedLine(lines[i]))
        ++i;
    return i;
}

bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name.starts_with('.') || name.find("..") != std::string_view::npos)
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string ArchiveFileName(std::string_view address)
{
    size_t slash = address.rfind('/');
    return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

void DownloadGate::Expect(const std::string& name)
{
    pending_.push_back(name);
}

bool DownloadGate::Admit(std::string_view name)
{
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (*it == name) {
            pending_.erase(it);
            return true;
        }
    }
    return false;
}

void DownloadGate::Withdraw(std::string_view name)
{
    Admit(name);
}
