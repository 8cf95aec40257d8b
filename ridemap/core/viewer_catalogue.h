#pragma once
// The viewer's reading of the ride catalogue vplist.txt: rides by code, and
// the catalogue date, the date of the first ride with a readable date.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One ride; texts stay in code page 1251 as the file holds them.
struct Tveloprobeg {
    uint16_t code = 0;
    uint16_t number = 0;
    uint16_t tripNumber = 0;
    std::string name;
    std::string dateText;
    std::string participants;
    std::string whatToSee;
    std::string header;  // the whole header line, which tells the ride's kind
};

struct RideCatalogue {
    std::vector<Tveloprobeg> rides;
    double date = 0;  // date value; 0 when no ride has a readable date
};

// A number or date in the catalogue that cannot be converted; the message
// is the one shown to the user (UTF-8).
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the file into catalogue, which keeps what was read when an error
// stops the reading. Throws IoError or ConvertError.
void ReadCatalogue(const std::string& path, RideCatalogue& catalogue);

// Date value of a text such as "12 января 2010" or "30 апреля - 2 мая 2010"
// (code page 1251); 0 when it holds no readable date. Throws ConvertError for
// a date that does not exist.
double ParseRussianDate(std::string_view text);
// Date value of "dd.mm.yyyy"; 0 when a part is unreadable.
double ParseDottedDate(std::string_view text);

// A decimal integer: leading spaces, an optional sign, digits, nothing else.
std::optional<long long> ParseDecimalInteger(std::string_view text);

// The first ride with the code, or nullptr.
const Tveloprobeg* FindRide(const RideCatalogue& catalogue, uint16_t code);
// Its name (code page 1251), empty when there is none.
std::string RideName(const RideCatalogue& catalogue, uint16_t code);
