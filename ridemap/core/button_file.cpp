#include "ridemap/core/button_file.h"

#include "common/ridecode.h"
#include "common/textio.h"

#include <sys/stat.h>

#include <cerrno>

namespace {
constexpr std::string_view kCodePlaceholder = "{vpcode}";

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

ButtonFile ReadButtonFile(const std::string& path, uint16_t code)
{
    ButtonFile result;
    if (!Exists(path))
        return result;
    LineReader reader(path);
    std::string_view line;
    if (!reader.Next(line))
        return result;
    result.caption = std::string(line);
    if (!reader.Next(line))
        return result;
    result.command = line;
    size_t pos = result.command.find(kCodePlaceholder);
    if (pos != std::string::npos)
        result.command.replace(pos, kCodePlaceholder.size(), RideCodeText(code));
    return result;
}
