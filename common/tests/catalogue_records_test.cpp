#include "common/catalogue_records.h"

#include "common/ioerror.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

using Records = std::vector<std::vector<std::string>>;

Records ReadRecords(const std::string& bytes)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "vplist.txt").string();
    testsupport::WriteFile(path, bytes);
    CatalogueRecordReader reader(path);
    Records records;
    std::vector<std::string> lines;
    while (reader.Next(lines))
        records.push_back(lines);
    return records;
}

}  // namespace

TEST(CatalogueRecords, LineEndsAndBlankLines)
{
    struct Case {
        const char* what;
        std::string bytes;
        Records records;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"only blank lines", "\r\n\n\r\r\n", {}},
        {"CR LF lines", "a\r\nb\r\n\r\nc\r\n", {{"a", "b"}, {"c"}}},
        {"LF lines", "a\nb\n\nc\n", {{"a", "b"}, {"c"}}},
        {"last line without a line end", "a\r\n\r\nb", {{"a"}, {"b"}}},
        {"blank lines before, between and after", "\r\n\r\na\r\n\r\n\r\n\r\nb\r\n\r\n", {{"a"}, {"b"}}},
        {"a line end written twice is blank", "a\r\r\nb\r\r\n\r\r\nc", {{"a\r", "b\r"}, {"c"}}},
        {"blanks make no blank line", "a\r\n \r\nb", {{"a", " ", "b"}}},
        {"a carriage return inside a line stays", "a\rb\r\n", {{"a\rb"}}},
        {"entries without a blank line between are one record", "x1\r\nx2\r\ny1\r\n", {{"x1", "x2", "y1"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadRecords(c.bytes), c.records) << c.what;
}

TEST(CatalogueRecords, LongRecordsAndLines)
{
    std::string bytes;
    std::vector<std::string> record;
    for (int i = 0; i < 2000; ++i) {
        record.push_back(std::string(static_cast<size_t>(i % 700 + 1), static_cast<char>('a' + i % 26)));
        bytes += record.back() + "\r\n";
    }
    bytes += "\r\n" + std::string(1 << 20, 'z');
    EXPECT_EQ(ReadRecords(bytes), (Records{record, {std::string(1 << 20, 'z')}}));
}

TEST(CatalogueRecords, MissingFileIsAnIoError)
{
    testsupport::TempDir dir;
    EXPECT_THROW(CatalogueRecordReader((dir.path() / "vplist.txt").string()), IoError);
}
