#pragma once
#include <stdexcept>
#include <string>

// An input/output failure, its message naming the file and the system's reason.
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    IoError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + ": " + reason), path_(path), reason_(reason)
    {
    }

    // Empty when the error was made from a message alone.
    const std::string& Path() const { return path_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

[[noreturn]] void ThrowIoError(const std::string& path, int errnum);
