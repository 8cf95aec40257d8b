#include "ridecover/run_stop.h"

#include "common/codepage.h"

std::string Say(std::string_view utf8) { return ToConsole(utf8); }

std::string SayData(std::string_view cp1251) { return ToConsole(Cp1251ToUtf8(cp1251)); }
