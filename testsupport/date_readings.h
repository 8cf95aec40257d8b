#pragma once
// The catalogue's date texts read the viewer's way and the coverage
// generator's way, side by side: the viewer takes one day (a range's last)
// for its catalogue date, the coverage generator a whole range for a trip's
// length, and they accept different spellings. Both programs' tests check
// their own column, so that sharing the catalogue reading moves neither.
#include "common/datevalue.h"

namespace testsupport {

struct DateReading {
    const char* text;  // UTF-8; the tests turn it into code page 1251
    // The viewer's date, 0 for none.
    int viewerYear, viewerMonth, viewerDay;
    // The coverage generator's range; valid false gives no dates.
    bool rangeValid;
    int firstYear, firstMonth, firstDay;
    int lastYear, lastMonth, lastDay;
    // Both programs fail on a date of the right form that does not exist.
    bool noCalendarDate = false;
};

inline double DateOrZero(int year, int month, int day)
{
    return year == 0 ? 0 : *EncodeDateValue(year, month, day);
}

inline const DateReading kDateReadings[] = {
    {"12 июня 2010", 2010, 6, 12, true, 2010, 6, 12, 2010, 6, 12},
    {"5 мая 2010", 2010, 5, 5, true, 2010, 5, 5, 2010, 5, 5},
    {"1-3 мая 2010", 2010, 5, 3, true, 2010, 5, 1, 2010, 5, 3},
    {"10 - 12 октября 2010", 2010, 10, 12, true, 2010, 10, 10, 2010, 10, 12},
    {"30 апреля - 2 мая 2010", 2010, 5, 2, true, 2010, 4, 30, 2010, 5, 2},
    {"28 июня - 3 июля 2010", 2010, 7, 3, true, 2010, 6, 28, 2010, 7, 3},
    {"30 декабря 2009 - 2 января 2010", 2010, 1, 2, true, 2009, 12, 30, 2010, 1, 2},
    {"   3 июля 2015", 2015, 7, 3, true, 2015, 7, 3, 2015, 7, 3},
    // Without blanks or with dots only the coverage generator reads a date.
    {"12июня2010", 0, 0, 0, true, 2010, 6, 12, 2010, 6, 12},
    {"12.06.2010", 0, 0, 0, true, 2010, 6, 12, 2010, 6, 12},
    {"1.06.2010", 0, 0, 0, true, 2010, 6, 1, 2010, 6, 1},
    // A range that ends before it begins: the viewer still takes its end.
    {"5-1 мая 2010", 2010, 5, 1, false, 0, 0, 0, 0, 0, 0},
    {"12 января 2010 г.", 0, 0, 0, false, 0, 0, 0, 0, 0, 0},
    {"весна 2010", 0, 0, 0, false, 0, 0, 0, 0, 0, 0},
    {"мая 2010", 0, 0, 0, false, 0, 0, 0, 0, 0, 0},
    {"12 Июня 2010", 0, 0, 0, false, 0, 0, 0, 0, 0, 0},
    {"1 мая", 0, 0, 0, false, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, false, 0, 0, 0, 0, 0, 0},
    {"31 февраля 2010", 0, 0, 0, false, 0, 0, 0, 0, 0, 0, true},
    {"30-31 февраля 2010", 0, 0, 0, false, 0, 0, 0, 0, 0, 0, true},
    {"1-31 февраля 2010", 0, 0, 0, false, 0, 0, 0, 0, 0, 0, true},
};

}  // namespace testsupport
