// The programs' messages are checked as UTF-8, whatever locale ctest has.
#include <clocale>

namespace {
const bool kUtf8Console = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}
