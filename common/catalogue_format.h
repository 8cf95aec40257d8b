#pragma once
// The ride catalogue's line prefixes and marks, as the code page 1251 bytes
// that the catalogue file holds.
#include <array>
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

// The months' names in the genitive, as the date lines write them.
constexpr std::array<std::string_view, 12> kMonthNamesGenitive = {
    "\xFF\xED\xE2\xE0\xF0\xFF",          // января
    "\xF4\xE5\xE2\xF0\xE0\xEB\xFF",      // февраля
    "\xEC\xE0\xF0\xF2\xE0",              // марта
    "\xE0\xEF\xF0\xE5\xEB\xFF",          // апреля
    "\xEC\xE0\xFF",                      // мая
    "\xE8\xFE\xED\xFF",                  // июня
    "\xE8\xFE\xEB\xFF",                  // июля
    "\xE0\xE2\xE3\xF3\xF1\xF2\xE0",      // августа
    "\xF1\xE5\xED\xF2\xFF\xE1\xF0\xFF",  // сентября
    "\xEE\xEA\xF2\xFF\xE1\xF0\xFF",      // октября
    "\xED\xEE\xFF\xE1\xF0\xFF",          // ноября
    "\xE4\xE5\xEA\xE0\xE1\xF0\xFF",      // декабря
};
