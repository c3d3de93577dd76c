// The checksum record that ends the program's binary files (the NGF file and
// the Sommerfeld grid file).
//
// The record layout of these files is fixed, so the checksum is one more
// record after the last one a reader of the layout reads: such a reader
// stops before it and is not disturbed.  Its payload (20 bytes,
// little-endian) is the tag "ZUV2DSUM", the number of payload bytes of the
// records before it (a 64-bit integer) and their CRC-32 (zlib's, the
// polynomial of zip and PNG).  Framing bytes are not summed: the frames
// check themselves.  A file written before the checksum existed ends without
// this record and is read as it was; a file that has it must match it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zuv {

class Checksum {
public:
    static constexpr std::size_t kRecordBytes = 20;
    void add(const void* data, std::size_t n);
    // The payload of the checksum record of what was added.
    std::string record() const;
    // Whether a record payload is a checksum record at all.
    static bool is_record(const void* data, std::size_t n);
    // Whether the checksum record `data` (is_record) matches what was added.
    bool matches(const void* data) const;

private:
    std::uint32_t crc_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace zuv
