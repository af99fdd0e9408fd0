#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace lumen::testing {

// `bytes` in the gzip format a host sends with Content-Encoding: gzip.
inline std::string gzip(std::string_view bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// `bytes` (under 64 KiB) in the gzip format, after `empty_blocks` empty deflate blocks of five
// bytes each: a body that costs the wire as much as a hostile host likes and decodes to nothing more.
inline std::string gzip_after_empty_blocks(std::string_view bytes, std::size_t empty_blocks) {
  const auto le16 = [](std::uint32_t value) { return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; };
  const auto le32 = [&](std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); };
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out.reserve(out.size() + empty_blocks * 5 + bytes.size() + 16);
  for (std::size_t i = 0; i < empty_blocks; ++i) out.append("\x00\x00\x00\xff\xff", 5);  // stored, not last, empty
  const auto length = static_cast<std::uint32_t>(bytes.size());
  out += '\x01';  // stored, last
  out += le16(length) + le16(~length & 0xFFFF);
  out.append(bytes);
  out += le32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()))));
  out += le32(length);
  return out;
}

}  // namespace lumen::testing
