#pragma once
#include <stdexcept>
#include <string>

// An input/output failure, its message naming the file and the system's reason.
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowIoError(const std::string& path, int errnum);
