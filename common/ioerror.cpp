#include "common/ioerror.h"

#include <cstring>

void ThrowIoError(const std::string& path, int errnum)
{
    throw IoError(path, std::strerror(errnum));
}
