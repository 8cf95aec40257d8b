#include "ridemap/core/viewer_catalogue.h"

#include "common/catalogue_format.h"
#include "common/catalogue_records.h"
#include "common/codepage.h"
#include "common/datevalue.h"

#include <array>

namespace {

// The text from 1-based character `from` on; empty when the text is shorter.
std::string_view From(std::string_view text, size_t from)
{
    return from - 1 < text.size() ? text.substr(from - 1) : std::string_view{};
}

// Characters from..from+count-1 (1-based), as far as the text reaches.
std::string_view Chars(std::string_view text, size_t from, size_t count)
{
    return From(text, from).substr(0, count);
}

uint16_t ReadCodeNumber(std::string_view text)
{
    std::optional<long long> value = ParseDecimalInteger(text);
    if (!value)
        throw ConvertError("'" + Cp1251ToUtf8(text) + "' is not a valid integer value");
    return static_cast<uint16_t>(*value);
}

// The number that follows the first `sign` in line, which then becomes the
// text after that sign; false when line lacks the sign.
bool TakeNumberAfter(std::string& line, std::string_view sign, uint16_t& number)
{
    size_t pos = line.find(sign);
    if (pos == std::string::npos)
        return false;
    line = line.substr(pos + sign.size()) + " ";
    number = ReadCodeNumber(std::string_view(line).substr(0, line.find(' ')));
    return true;
}

void ReadCodeLine(std::string_view text, Tveloprobeg& ride)
{
    ride.code = ReadCodeNumber(Chars(text, 7, 4));
    if (Chars(text, 6, 1) == "b")
        ride.code = static_cast<uint16_t>(ride.code + 10000);
    std::string line(text);
    if (TakeNumberAfter(line, kNumberSign, ride.number))
        TakeNumberAfter(line, kTripNumberSign, ride.tripNumber);
}

}  // namespace

std::optional<long long> ParseDecimalInteger(std::string_view text)
{
    size_t pos = text.find_first_not_of(' ');
    if (pos == std::string_view::npos)
        return std::nullopt;
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        return std::nullopt;
    long long value = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 0x7FFFFFFFLL + 1)
            return std::nullopt;
    }
    if (!negative && value > 0x7FFFFFFFLL)
        return std::nullopt;
    return negative ? -value : value;
}

double ParseDottedDate(std::string_view text)
{
    std::optional<long long> year = ParseDecimalInteger(Chars(text, 7, 4));
    std::optional<long long> month = ParseDecimalInteger(Chars(text, 4, 2));
    std::optional<long long> day = ParseDecimalInteger(Chars(text, 1, 2));
    if (!year || !month || !day)
        return 0;
    std::optional<double> value = EncodeDateValue(static_cast<int>(*year),
                                                  static_cast<int>(*month),
                                                  static_cast<int>(*day));
    if (!value)
        throw ConvertError("Invalid argument to date encode");
    return *value;
}

double ParseRussianDate(std::string_view text)
{
    // A range counts by its last day.
    size_t dash = text.find('-');
    if (dash != std::string_view::npos)
        text.remove_prefix(dash + 1);
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return 0;
    std::string date(text.substr(start));
    if (Chars(date, 2, 1) == " ")
        date.insert(0, "0");
    std::string month;
    std::string_view afterDay = From(date, 4);
    for (size_t i = 0; i < kMonthNamesGenitive.size(); ++i) {
        if (afterDay.starts_with(kMonthNamesGenitive[i])) {
            month = (i < 9 ? "0" : "") + std::to_string(i + 1);
            break;
        }
    }
    std::string_view year = date;
    if (year.size() > 4)
        year.remove_prefix(year.size() - 4);
    std::string dotted = std::string(Chars(date, 1, 2)) + "." + month + "." + std::string(year);
    return ParseDottedDate(dotted);
}

void ReadCatalogue(const std::string& path, RideCatalogue& catalogue)
{
    catalogue.date = 0;
    catalogue.rides.clear();
    CatalogueRecordReader reader(path);
    std::vector<std::string> record;
    // A ride begins at its header line, also inside a record, so the lines
    // are taken one by one whatever record they stand in.
    while (reader.Next(record)) {
        for (const std::string& line : record) {
            if (line.starts_with(kPrefixRide) || line.starts_with(kPrefixTrip)
                || line.starts_with(kPrefixBrevet)) {
                Tveloprobeg ride;
                ride.header = line;
                if (Chars(line, 7, 1) == ":")
                    ride.name = From(line, 9);
                else if (Chars(line, 10, 1) == ":")
                    ride.name = From(line, 12);
                else
                    ride.name = From(line, 13);
                catalogue.rides.push_back(std::move(ride));
                continue;
            }
            // Field lines before the first header line have no ride to fill.
            if (catalogue.rides.empty())
                continue;
            Tveloprobeg& ride = catalogue.rides.back();
            if (line.starts_with(kPrefixCode)) {
                ReadCodeLine(line, ride);
            } else if (line.starts_with(kPrefixDate)) {
                ride.dateText = From(line, 12);
                double date = ParseRussianDate(ride.dateText);
                if (catalogue.date == 0)
                    catalogue.date = date;
            } else if (line.starts_with(kPrefixMembers)) {
                ride.participants = From(line, 12);
            } else if (line.starts_with(kPrefixContent)) {
                ride.whatToSee = From(line, 17);
            }
        }
    }
}

const Tveloprobeg* FindRide(const RideCatalogue& catalogue, uint16_t code)
{
    for (const Tveloprobeg& ride : catalogue.rides)
        if (ride.code == code)
            return &ride;
    return nullptr;
}

std::string RideName(const RideCatalogue& catalogue, uint16_t code)
{
    const Tveloprobeg* ride = FindRide(catalogue, code);
    return ride ? ride->name : std::string();
}
