#pragma once
// The ride catalogue vplist.txt as records of lines. Every program that
// reads the catalogue reads it through here and puts its own meaning on the
// lines: the viewer its rides and dates, the coverage generator the first
// five lines of a record, the updater the code lines.
//
// A line ends at a line feed, and the carriage return before it is dropped;
// the last line need not end with one. A record is a run of lines that are
// not blank, and a blank line (empty, or nothing but carriage returns, as a
// line end written twice leaves it) separates records. Lines keep every
// other byte as the file holds it, in code page 1251.
#include "common/textio.h"

#include <string>
#include <vector>

class CatalogueRecordReader {
public:
    // Throws IoError when the file cannot be opened.
    explicit CatalogueRecordReader(const std::string& path);

    // The next record's lines, in file order; false after the last record.
    // Throws IoError when the file cannot be read.
    bool Next(std::vector<std::string>& lines);

private:
    LineReader reader_;
};

// A line of nothing but carriage returns, or none at all.
bool IsBlankCatalogueLine(std::string_view line);
