#include "common/datevalue.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {
using namespace std::chrono;

constexpr sys_days kEpoch = sys_days(year(1899) / December / 30);
}  // namespace

std::optional<double> EncodeDateValue(int y, int m, int d)
{
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return std::nullopt;
    year_month_day date{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
    if (!date.ok())
        return std::nullopt;
    return static_cast<double>((sys_days(date) - kEpoch).count());
}

std::optional<double> EncodeTimeValue(int hour, int minute, int second)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

void DecodeDateValue(double value, int& y, int& m, int& d)
{
    year_month_day date{kEpoch + days(static_cast<long long>(std::floor(value)))};
    y = static_cast<int>(date.year());
    m = static_cast<int>(static_cast<unsigned>(date.month()));
    d = static_cast<int>(static_cast<unsigned>(date.day()));
}

double NowDateValue()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    double date = *EncodeDateValue(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return date + (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
}
