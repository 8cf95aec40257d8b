#include "common/ridecode.h"

namespace {

std::string FourDigits(uint16_t code)
{
    std::string text = std::to_string(code);
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), '0');
    return text;
}

}  // namespace

std::string RideCodeText(uint16_t code)
{
    std::string text = FourDigits(code);
    if (text.size() == 5 && text[0] == '1')
        text[0] = 'b';
    else if (text.size() == 4)
        text.insert(0, 1, 'v');
    return text;
}

std::string TrackFileName(uint16_t code)
{
    if (code <= 9999)
        return "tracks/v" + FourDigits(code) + "tr.gpx";
    if (code <= 19999)
        return "tracks/b" + FourDigits(code).substr(1) + "tr.gpx";
    return {};
}
