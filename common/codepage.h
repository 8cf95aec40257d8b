#pragma once
// Conversions between the data files' code page 1251, UTF-8 and the console.
#include <string>
#include <string_view>

// The undefined byte 0x98 is dropped.
std::string Cp1251ToUtf8(std::string_view text);
// A character that code page 1251 lacks, and every byte of invalid UTF-8,
// becomes "?".
std::string Utf8ToCp1251(std::string_view text);

// Takes the console's character set from the environment's locale.
void InitConsoleLocale();
// UTF-8 text in the console's character set; what it cannot show becomes "?".
std::string ToConsole(std::string_view utf8);

// The text for case-insensitive comparison: Latin and Cyrillic capitals in
// small letters, and "ё" as "е" (names are written either way).
std::string FoldCp1251(std::string_view text);
