#include "src/transfers/progress.hpp"

#include <array>

namespace lumen {
namespace {

constexpr std::uint64_t kStep = 1'048'576;

std::uint64_t distance(std::uint64_t done, std::uint64_t last) { return done >= last ? done - last : 0; }

void emit_running(XferProgressCtx& ctx, const char* kind, std::uint64_t done, std::uint64_t total) {
  ctx.last_emitted = done;
  emit_xfer_progress(ctx.app, XferProgress{ctx.id, ctx.name, kind, done, total, XferState::running, std::nullopt});
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, min = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    std::uint32_t code = lead & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string xfer_state_name(XferState state) {
  static constexpr std::array<const char*, 3> kNames = {"running", "done", "failed"};
  return kNames[static_cast<std::size_t>(state)];
}

nlohmann::ordered_json xfer_progress_json(const XferProgress& progress) {
  return {{"id", progress.id},
          {"name", progress.name},
          {"kind", progress.kind},
          {"done", progress.done},
          {"total", progress.total},
          {"state", xfer_state_name(progress.state)},
          {"error", progress.error ? nlohmann::ordered_json(*progress.error) : nlohmann::ordered_json(nullptr)}};
}

void emit_xfer_progress(const AppHandle& app, const XferProgress& progress) {
  (void)app.emit("xfer-progress", xfer_progress_json(progress));
}

void emit_progress(XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total) {
  if (done != total && distance(done, ctx.last_emitted) < kStep) return;
  emit_running(ctx, "upload", done, total);
}

void emit_download_progress(XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total) {
  const bool complete = total != 0 && done == total;
  if (!complete && distance(done, ctx.last_emitted) < kStep) return;
  emit_running(ctx, "download", done, total);
}

std::string transfer_display_name(std::string_view path) {
  std::string_view rest = path;
  std::string_view last;
  // Trailing separators and "." components name the folder before them.
  for (;;) {
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
    const auto cut = rest.find_last_of("/\\");
    last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    if (last != "." || cut == std::string_view::npos) break;
    rest = rest.substr(0, cut);
  }
  // A root, a drive ("C:"), "." or ".." is no file name.
  const bool normal = !last.empty() && last != "." && last != ".." && !(last.size() == 2 && last[1] == ':');
  if (!normal || !is_valid_utf8(last)) return std::string(path);
  return std::string(last);
}

}  // namespace lumen
