// Unpacking a track archive: the file must begin with a RAR signature
// (version 4 or 5), and libarchive reads it with only its RAR readers and no
// compression filter, so a tar, zip or compressed stream under a ".rar" name
// is never opened. The first regular member whose name without a folder is
// NAME.gpx is taken (as "rar e" takes it); links and devices have no data and
// never match. Its bytes are counted as they come: past the limit the
// member is refused whatever its header claims. Its first bytes must read
// as the start of an XML document (an optional byte-order mark and white
// space, then a declaration, a comment or the gpx element).
//
// libarchive checks neither the size nor the CRC of a stored member, and
// takes the first volume of a set for a whole archive, so the headers are
// also walked here (common/rar_headers): a volume or a member split over
// volumes is refused, and the member's bytes, counted and summed (CRC-32)
// as they come, must be the size and CRC its header gives (and the BLAKE2sp
// hash a RAR 5 header may hold instead or besides). libarchive's
// entries are its file headers in order, so the member's header is the one
// at its entry's place, and must bear its name. Only then is the temporary
// file renamed over the track.
#include "rideupdate/track_archive.h"

#include "common/rar_headers.h"
#include "common/textio.h"
#include "rideupdate/unpack_script.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <blake2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <memory>
#include <string_view>

namespace {

// White space beyond this before the first tag is not a track's start.
constexpr size_t kHeadBytes = 256;

enum class DocumentStart { Xml, NotXml, Undecided };

// head: the member's first bytes; complete when no more will come or head
// already holds kHeadBytes.
DocumentStart StartOf(std::string_view head, bool complete)
{
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (head.starts_with(kBom))
        head.remove_prefix(kBom.size());
    else if (!complete && kBom.starts_with(head))
        return DocumentStart::Undecided;
    const size_t first = head.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return complete ? DocumentStart::NotXml : DocumentStart::Undecided;
    head.remove_prefix(first);
    for (std::string_view start : {"<?xml", "<!--", "<gpx>", "<gpx ", "<gpx\t", "<gpx\r", "<gpx\n"}) {
        if (head.starts_with(start))
            return DocumentStart::Xml;
        if (!complete && start.starts_with(head))
            return DocumentStart::Undecided;
    }
    return DocumentStart::NotXml;
}

std::string_view BaseName(const char* path)
{
    std::string_view name = path ? path : "";
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string LimitText(uint64_t limit)
{
    if (limit > 0 && limit % (uint64_t{1} << 20) == 0)
        return std::to_string(limit >> 20) + " МиБ";
    return std::to_string(limit) + " байт";
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// The reason the archive is refused, or an empty text once the track is in
// place. Throws IoError when a file cannot be read or written.
std::string Unpack(const std::string& archivePath, const std::string& member, const std::string& trackPath,
                   uint64_t limit)
{
    const FdCloser file{OpenForReading(archivePath)};
    RarHeaders headers;
    switch (ReadRarHeaders(file.fd, headers)) {
    case RarHeadersStatus::NotRar: return "это не архив RAR";
    case RarHeadersStatus::Damaged: return "архив повреждён: заголовки испорчены или данные за концом файла";
    case RarHeadersStatus::Encrypted: return "архив зашифрован";
    case RarHeadersStatus::Read: break;
    }
    if (headers.volume
        || std::any_of(headers.members.begin(), headers.members.end(),
                       [](const RarMember& m) { return m.splitBefore || m.splitAfter; }))
        return "это том многотомного архива";

    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    archive_read_support_format_rar(reader.get());
    archive_read_support_format_rar5(reader.get());
    auto broken = [&] {
        const char* why = archive_error_string(reader.get());
        return std::string("архив повреждён") + (why ? std::string(": ") + why : std::string());
    };
    if (archive_read_open_fd(reader.get(), file.fd, 1 << 16) != ARCHIVE_OK)
        return broken();

    archive_entry* entry = nullptr;
    size_t index = 0;
    for (;; ++index) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return "в нём нет файла " + member;
        if (status < ARCHIVE_WARN)
            return broken();
        if (archive_entry_filetype(entry) == AE_IFREG && BaseName(archive_entry_pathname(entry)) == member)
            break;
    }
    if (index >= headers.members.size() || BaseName(headers.members[index].name.c_str()) != member)
        return "архив повреждён: заголовки не сходятся";
    const RarMember& stored = headers.members[index];
    const std::string tooLarge = member + " больше " + LimitText(limit);
    if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) > limit)
        return tooLarge;

    AtomicFileWriter track(trackPath);
    std::string head;
    DocumentStart start = DocumentStart::Undecided;
    std::unique_ptr<char[]> block(new char[1 << 16]);
    uint64_t total = 0;
    uLong crc = ::crc32(0, nullptr, 0);
    blake2sp_state hash;
    if (stored.blake2sp)
        blake2sp_init(&hash, 32);
    for (;;) {
        const la_ssize_t n = archive_read_data(reader.get(), block.get(), 1 << 16);
        if (n == 0)
            break;
        if (n < 0)
            return broken();
        total += static_cast<uint64_t>(n);
        if (total > limit)
            return tooLarge;
        if (start == DocumentStart::Undecided) {
            head.append(block.get(), std::min(static_cast<size_t>(n), kHeadBytes - head.size()));
            start = StartOf(head, head.size() == kHeadBytes);
            if (start == DocumentStart::NotXml)
                return member + " не документ GPX";
        }
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(block.get()), static_cast<uInt>(n));
        if (stored.blake2sp)
            blake2sp_update(&hash, reinterpret_cast<const uint8_t*>(block.get()), static_cast<size_t>(n));
        track.Write(std::string_view(block.get(), static_cast<size_t>(n)));
    }
    if (stored.unpackedSize && total != *stored.unpackedSize)
        return member + " повреждён: " + std::to_string(total) + " байт вместо " + std::to_string(*stored.unpackedSize);
    if (stored.crc && static_cast<uint32_t>(crc) != *stored.crc)
        return member + " повреждён: контрольная сумма не сходится";
    if (stored.blake2sp) {
        std::array<unsigned char, 32> sum{};
        blake2sp_final(&hash, sum.data(), sum.size());
        if (sum != *stored.blake2sp)
            return member + " повреждён: контрольная сумма не сходится";
    }
    if (start == DocumentStart::Undecided && StartOf(head, true) != DocumentStart::Xml)
        return member + " не документ GPX";
    track.Commit();
    return {};
}

}  // namespace

std::string UnpackTrackArchive(const std::string& name, uint64_t memberLimit)
{
    const std::string archivePath = "tracks/" + name + ".rar";
    struct stat status;
    if (::lstat(archivePath.c_str(), &status) != 0 && errno == ENOENT)
        return "Архива " + archivePath + " нет";
    std::string reason;
    try {
        reason = Unpack(archivePath, name + ".gpx", "tracks/" + name + ".gpx", memberLimit);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    ::unlink(archivePath.c_str());
    return reason.empty() ? std::string() : "Архив " + archivePath + " не распакован: " + reason;
}

std::vector<std::string> UnpackTrackArchives(const std::vector<std::string>& downloadList, uint64_t memberLimit)
{
    std::vector<std::string> notes;
    notes.reserve(downloadList.size());
    for (const std::string& address : downloadList)
        notes.push_back(UnpackTrackArchive(ArchiveBaseName(address), memberLimit));
    return notes;
}
