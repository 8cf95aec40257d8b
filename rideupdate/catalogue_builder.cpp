#include "rideupdate/catalogue_builder.h"

#include "common/catalogue_format.h"
#include "common/codepage.h"
#include "common/ioerror.h"
#include "common/textio.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

std::string StripTags(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    bool outsideTag = true;
    for (char c : text) {
        if (c == '<')
            outsideTag = false;
        else if (c == '>')
            outsideTag = true;
        else if (outsideTag)
            result += c;
    }
    return result;
}

namespace {

// The page's lines, markup stripped, in code page 1251. Written like every
// other file, through a temporary file renamed onto the name: a link planted
// under the name is replaced, never written through.
void WritePageFile(const std::vector<std::string>& pageTexts)
{
    AtomicFileWriter file(kPageFileName);
    for (const std::string& page : pageTexts) {
        std::string text = Utf8ToCp1251(StripTags(page));
        text += "\r\n";
        file.Write(text);
    }
    file.Commit();
}

bool StartsRecord(std::string_view line)
{
    return line.starts_with(kPrefixRide) || line.starts_with(kPrefixTrip) || line.starts_with(kPrefixBrevet);
}

bool IsFieldLine(std::string_view line)
{
    return line.starts_with(kPrefixCode) || line.starts_with(kPrefixDate) || line.starts_with(kPrefixMembers)
           || line.starts_with(kPrefixContent);
}

}  // namespace

bool BuildCatalogue(const std::vector<std::string>& pageTexts, std::string_view footerMarker)
{
    bool accepted = false;
    for (const std::string& page : pageTexts) {
        if (StripTags(page).find(footerMarker) != std::string::npos) {
            accepted = true;
            break;
        }
    }
    if (!accepted)
        return false;

    // The page file is a step on the way: gone afterwards, whatever happens.
    struct RemovePageFile {
        ~RemovePageFile() { ::unlink(kPageFileName); }
    } removePageFile;
    WritePageFile(pageTexts);

    // The old catalogue is replaced only by a complete new one.
    AtomicFileWriter catalogue(kCatalogueName);
    {
        LineReader reader(kPageFileName);
        std::string_view line;
        bool headerWritten = false;
        while (reader.Next(line)) {
            if (StartsRecord(line)) {
                if (headerWritten)
                    catalogue.Write("\r\n");
                headerWritten = true;
            } else if (!IsFieldLine(line)) {
                continue;
            }
            catalogue.Write(line);
            catalogue.Write("\r\n");
        }
    }
    catalogue.Commit();
    if (std::remove(kPageFileName) != 0)
        ThrowIoError(kPageFileName, errno);
    return true;
}
