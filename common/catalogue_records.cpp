#include "common/catalogue_records.h"

CatalogueRecordReader::CatalogueRecordReader(const std::string& path) : reader_(path) {}

bool IsBlankCatalogueLine(std::string_view line)
{
    return line.find_first_not_of('\r') == std::string_view::npos;
}

bool CatalogueRecordReader::Next(std::vector<std::string>& lines)
{
    lines.clear();
    std::string_view line;
    while (reader_.Next(line)) {
        if (!IsBlankCatalogueLine(line)) {
            lines.emplace_back(line);
        } else if (!lines.empty()) {
            return true;
        }
    }
    return !lines.empty();
}
