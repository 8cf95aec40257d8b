#pragma once
// The block headers of a RAR archive (version 4 or 5), walked without
// unpacking anything: what a reader of the data needs to vouch for a member
// (its size and CRC-32) and to tell a part of a multi-volume set.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RarMember {
    std::string name;  // as stored: RAR 4 its plain form, RAR 5 UTF-8
    bool directory = false;
    std::optional<uint64_t> unpackedSize;  // none when the archiver did not know it
    std::optional<uint32_t> crc;           // CRC-32 of the unpacked bytes, when stored
    // RAR 5: the BLAKE2sp hash of the unpacked bytes, when stored (rar -htb).
    std::optional<std::array<unsigned char, 32>> blake2sp;
    bool splitBefore = false;  // its data begins in the volume before
    bool splitAfter = false;   // its data goes on in the next volume
};

struct RarHeaders {
    bool volume = false;  // the archive says it is a volume of a set
    std::vector<RarMember> members;  // every file header, in order
};

enum class RarHeadersStatus {
    Read,
    NotRar,     // no RAR 4 or 5 signature at the start
    Damaged,    // a header cut short, failing its CRC, or data past the end
    Encrypted,  // RAR 5 headers that need a password to be read
};

// Walks the archive open at fd from its start (pread only, the file offset
// is left alone) to the end block or the end of the file. headers holds
// the members read up to a failure.
RarHeadersStatus ReadRarHeaders(int fd, RarHeaders& headers);
