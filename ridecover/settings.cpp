#include "ridecover/settings.h"

#include "ridecover/run_stop.h"

#include "common/codepage.h"
#include "common/ioerror.h"
#include "common/numtext.h"
#include "common/textio.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

std::string ConfigFilePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            ThrowIoError("/proc/self/exe", errno);
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            if (path.ends_with(".exe"))
                path.resize(path.size() - 4);
            return path + ".ini";
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// The value of a numeric key; the line keeps only the text after the key,
// so that later keys are looked for in that text.
void TakeNumber(std::string& line, std::string_view key, double& setting, const std::string& path)
{
    size_t p = line.find(key);
    if (p == std::string::npos)
        return;
    line.erase(0, p + key.size());
    std::optional<double> value = ParseNumber(line);
    if (!value)
        throw RunStop(Say("файл ") + path + Say(": значение " + std::string(key) + " не является числом: \"")
                      + SayData(line) + "\"");
    setting = *value;
}

void TakeText(const std::string& line, std::string_view key, std::string& setting)
{
    size_t p = line.find(key);
    if (p != std::string::npos)
        setting = line.substr(p + key.size());
}

}  // namespace

CoverSettings ReadSettings(const std::string& path)
{
    CoverSettings s;
    if (!IsRegularFile(path))
        throw RunStop(Say("Отсутствует файл ") + path);
    LineReader reader(path);
    std::string_view raw;
    std::string line;
    while (reader.Next(raw)) {
        line.assign(raw.substr(0, raw.find(';')));
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        TakeNumber(line, "minspeed=", s.minspeed, path);
        TakeNumber(line, "mincorner=", s.mincorner, path);
        TakeText(line, "vplistname=", s.vplistname);
        TakeText(line, "gpxpath=", s.gpxpath);
        TakeText(line, "kmlpath=", s.kmlpath);
    }
    if (s.minspeed == -1 || s.mincorner == -1 || s.vplistname.empty() || s.gpxpath.empty()
        || s.kmlpath.empty())
        throw RunStop(Say("файл ") + path + Say(" содержит не все данные!"));
    return s;
}
