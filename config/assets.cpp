/*
 * Serves the compiled-in interface: an exact-path lookup in the asset list, brotli inflation into
 * a string in fixed chunks, and a Content-Type picked from the path's ending.
 */
#include "config/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace lumen::config {

// A linear scan that compares whole paths; the first match wins.
const Asset* find_asset(const AssetSet& assets, std::string_view path) {
  const auto found =
      std::find_if(assets.files.begin(), assets.files.end(), [path](const Asset& asset) { return asset.path == path; });
  return found == assets.files.end() ? nullptr : &*found;
}

std::expected<std::string, std::string> decompress_asset(const Asset& asset) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return std::unexpected(std::string("out of memory"));
  std::string output;
  std::array<std::uint8_t, 16384> chunk{};
  const std::uint8_t* next_in = asset.compressed.data();
  std::size_t available_in = asset.compressed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Loops while the decoder has filled the 16 KiB chunk and wants more room, appending only the
  // bytes written in each pass. Success, an error or input that ends early stops the loop, and
  // only success is accepted.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    output.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  BrotliDecoderDestroyInstance(decoder);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::unexpected("asset " + std::string(asset.path) + " is not valid brotli data");
  }
  return output;
}

std::string_view asset_mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".ico", "image/vnd.microsoft.icon"},
  }};
  // Endings are tried in table order; a path that matches none of the eight is served as
  // application/octet-stream.
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace lumen::config
