/*
 * Keeps a running CRC-32 and byte count of what add receives, and writes both behind a fixed tag;
 * matches rebuilds that record and compares it whole, so the count must agree as well as the CRC.
 */
#include "shared/checksum.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "shared/bytes.hpp"

namespace zuv {

namespace {
constexpr char kTag[8] = {'Z', 'U', 'V', '2', 'D', 'S', 'U', 'M'};
}

void Checksum::add(const void* data, std::size_t n) {
    const auto* p = static_cast<const Bytef*>(data);
    // zlib takes at most 4 GiB at a time
    while (n > 0) {
        const std::size_t step = std::min<std::size_t>(n, 1u << 30);
        crc_ = static_cast<std::uint32_t>(::crc32(crc_, p, static_cast<uInt>(step)));
        p += step;
        n -= step;
        bytes_ += step;
    }
}

std::string Checksum::record() const {
    LeWriter<std::string> w;
    w.b.append(kTag, sizeof kTag);
    w.u(bytes_, 8);
    w.u(crc_, 4);
    return w.b;
}

bool Checksum::is_record(const void* data, std::size_t n) {
    // The length is tested first so that memcmp never reads past a shorter payload.
    return n == kRecordBytes && std::memcmp(data, kTag, sizeof kTag) == 0;
}

bool Checksum::matches(const void* data) const { return std::memcmp(record().data(), data, kRecordBytes) == 0; }

}  // namespace zuv
