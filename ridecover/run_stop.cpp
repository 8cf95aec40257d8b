#include "ridecover/run_stop.h"

#include "common/codepage.h"

std::string Say(std::string_view utf8) { return ToConsole(utf8); }
