#pragma once
// button.ini, the user's custom button: line 1 its caption, line 2 the
// command line it runs (code page 1251).
#include <cstdint>
#include <optional>
#include <string>

constexpr char kButtonFileName[] = "button.ini";

struct ButtonFile {
    std::optional<std::string> caption;  // absent when the file is missing or empty
    std::string command;                 // empty when there is none
};

// Reads the file for a ride: the first "{vpcode}" of the command becomes the
// ride's code text. A missing file gives no caption and no command; an
// unreadable one throws IoError.
ButtonFile ReadButtonFile(const std::string& path, uint16_t code);
