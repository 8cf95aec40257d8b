#pragma once
// Plain file access shared by the programs: the block reader that the
// whole-file readers read through, a fast line reader, and a writer
// that replaces its target only once the new content is complete.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Opens a file for reading, only a regular one (or a link to one): a FIFO
// would block the program, a device or folder gives no file content. Returns
// the descriptor; throws IoError naming the file otherwise.
int OpenForReading(const std::string& path);

// The one read call of the programs: a file opened with OpenForReading, read
// a block at a time into the room its caller gives, an interrupted read
// retried. The readers of whole files (lines, route records, track text,
// whole contents) call it, each with its own loop around it: growing its
// buffer until the end (ReadFileBytes, ReadRouteDatabase), or keeping the
// rest of a block and refilling behind it (the line and track readers, and
// the tests' route record reader).
class BlockReader {
public:
    // Throws IoError naming the file.
    explicit BlockReader(const std::string& path);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Reads at most size bytes to dest; the count, 0 at the end of the file.
    // Throws IoError naming the file.
    size_t Read(char* dest, size_t size);
    // Reading goes on at the byte offset.
    void Seek(size_t offset);
    // The file's status when it was opened; it may have changed since.
    const struct stat& StatusWhenOpened() const { return status_; }
    size_t SizeWhenOpened() const { return status_.st_size > 0 ? static_cast<size_t>(status_.st_size) : 0; }

private:
    std::string path_;
    int fd_ = -1;
    struct stat status_ {};
};

class LineReader {
public:
    explicit LineReader(const std::string& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line feed and a carriage return directly
    // before it; valid until the next call. False at the end of the file.
    bool Next(std::string_view& line);

private:
    bool Fill();

    BlockReader file_;
    std::unique_ptr<char[]> buffer_;  // not zero-filled: a reader per track file
    size_t capacity_ = 0;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
};

std::string ReadFileBytes(const std::string& path);
// The text without the blanks (space, tab, CR, LF) at either end.
std::string_view TrimBlanks(std::string_view text);
bool IsRegularFile(const std::string& path);

// Creates a new file beside path, named path + ".tmpXXXXXX", exclusively
// (a link planted at that name is never followed), with the permissions a
// plain create would give. Returns its descriptor and sets tempPath to its
// name. Throws IoError naming path.
int CreateTemporaryBeside(const std::string& path, std::string& tempPath);

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void Write(std::string_view bytes);
    // Hands the buffered bytes to the system, so that a full disk shows at
    // the write that fills it.
    void Flush();
    // Makes the written content the target's, in one rename.
    void Commit();

    // Commit in two steps, for writers that replace several files together:
    // every byte on disk first, then the renames.
    void Finish();
    void Publish();

    const std::string& TempPath() const { return tempPath_; }

private:
    std::string path_;
    std::string tempPath_;  // empty once renamed or removed
    std::unique_ptr<char[]> buffer_;  // outlives file_
    FILE* file_ = nullptr;
};
