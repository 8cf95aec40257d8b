#pragma once
// Date values: days since 30 December 1899 00:00, the fraction being the
// time of day; 0 means no date.
#include <optional>

// nullopt when the three numbers are no calendar date (year 1 to 9999).
std::optional<double> EncodeDateValue(int year, int month, int day);
// The fraction of a day; nullopt outside 0:00:00 to 23:59:59.
std::optional<double> EncodeTimeValue(int hour, int minute, int second);
// The calendar date of a value's whole days.
void DecodeDateValue(double value, int& year, int& month, int& day);
// The local date and time now.
double NowDateValue();
