#pragma once
// The ride catalogue's line prefixes and marks, as the code page 1251 bytes
// that the catalogue file holds.
#include <string_view>

constexpr char kCatalogueName[] = "vplist.txt";

constexpr std::string_view kPrefixRide = "\xC2\xE5\xEB\xEE\xEF\xF0\xEE\xE1\xE5\xE3:";  // "Велопробег:"
constexpr std::string_view kPrefixTrip = "\xC2\xE5\xEB\xEE\xEF\xEE\xF5\xEE\xE4:";  // "Велопоход:"
constexpr std::string_view kPrefixBrevet = "\xC1\xF0\xE5\xE2\xE5\xF2:";  // "Бревет:"
constexpr std::string_view kPrefixCode = "\xCA\xEE\xE4:";  // "Код:"
constexpr std::string_view kPrefixDate = "\xD1\xEE\xF1\xF2\xEE\xFF\xEB\xF1\xFF:";  // "Состоялся:"
constexpr std::string_view kPrefixMembers = "\xD3\xF7\xE0\xF1\xF2\xED\xE8\xEA\xE8:";  // "Участники:"
constexpr std::string_view kPrefixContent = "\xD7\xF2\xEE \xEF\xEE\xF1\xEC\xEE\xF2\xF0\xE5\xF2\xFC:";  // "Что посмотреть:"
constexpr std::string_view kGpsTrackMark = "GPS-\xF2\xF0\xE5\xEA";  // "GPS-трек"
constexpr std::string_view kNumberSign = "\xB9";  // "№"
constexpr std::string_view kTripNumberSign = "\xCF\xB9";  // "П№"
