#pragma once
// The plainest cursor for GpxPointReader: string searches on the rest of one
// lower-cased line. Tests and fuzz targets run the reader over it to check
// the faster cursors of the programs against the same grammar.
#include "common/gpx_points.h"

#include <algorithm>
#include <string>

namespace testsupport {

class PlainGpxCursor {
public:
    explicit PlainGpxCursor(std::string line) : line_(std::move(line))
    {
        for (char& c : line_)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
    }
    size_t Find(GpxTag tag) const { return line_.find(kGpxTags[tag], cut_); }
    bool CutAfter(GpxTag tag)
    {
        const size_t at = Find(tag);
        if (at == std::string::npos)
            return false;
        cut_ = at + kGpxTags[tag].size();
        return true;
    }
    void TakeAttribute(std::string& value)
    {
        const size_t quote = line_.find('"', cut_);
        if (quote == std::string::npos) {
            value.clear();
            return;
        }
        value = line_.substr(cut_, quote - cut_);
        cut_ = quote + 1;
    }
    void TakeElevation(std::string& value)
    {
        const size_t end = Find(kGpxEleEnd);
        if (end == std::string::npos) {
            value.clear();
            cut_ = std::min(cut_ + 5, line_.size());
            return;
        }
        value = line_.substr(cut_, end - cut_);
        cut_ = end + kGpxTags[kGpxEleEnd].size();
    }

private:
    std::string line_;
    size_t cut_ = 0;
};

}  // namespace testsupport
