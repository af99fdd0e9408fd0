/*
 * Turns transfer progress into "xfer-progress" events. Each XferProgressCtx keeps the done count
 * it last emitted; the two progress emitters send a running event only when the transfer is
 * complete or at least kStep bytes past that count, and emit_running records the new count.
 * Display names come from a path's last normal component.
 */
#include "src/transfers/progress.hpp"

#include <array>

#include "platform/unicode_text.hpp"

namespace lumen {
namespace {

// One MiB: with last_emitted 0, done 1,048,575 is held back and 1,048,576 is emitted.
constexpr std::uint64_t kStep = 1'048'576;

// A done below the last report counts as no progress rather than wrapping around.
std::uint64_t distance(std::uint64_t done, std::uint64_t last) { return done >= last ? done - last : 0; }

void emit_running(XferProgressCtx& ctx, const char* kind, std::uint64_t done, std::uint64_t total) {
  ctx.last_emitted = done;
  emit_xfer_progress(ctx.app, XferProgress{ctx.id, ctx.name, kind, done, total, XferState::running, std::nullopt});
}

}  // namespace

std::string xfer_state_name(XferState state) {
  static constexpr std::array<const char*, 3> kNames = {"running", "done", "failed"};
  // Indexed by the enum's value, so the names follow its declaration order.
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

bool upload_progress_due(const XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total) {
  return done == total || distance(done, ctx.last_emitted) >= kStep;
}

void emit_progress(XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total) {
  if (!upload_progress_due(ctx, done, total)) return;
  emit_running(ctx, "upload", done, total);
}

void emit_download_progress(XferProgressCtx& ctx, std::uint64_t done, std::uint64_t total) {
  // With total 0, an unknown length, nothing counts as complete, so only the MiB step emits.
  const bool complete = total != 0 && done == total;
  if (!complete && distance(done, ctx.last_emitted) < kStep) return;
  emit_running(ctx, "download", done, total);
}

std::optional<std::string_view> last_normal_component(std::string_view path) {
  std::string_view rest = path;
  std::string_view last;
  // Trailing separators and "." components name the folder before them.
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const auto cut = rest.rfind('/');
    last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    // For "a/b/./" the slash goes, "." is found, rest becomes "a/b" and the next pass yields "b".
    if (last != "." || cut == std::string_view::npos) break;
    rest = rest.substr(0, cut);
  }
  // A root, "." or ".." is no file name.
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

std::string transfer_display_name(std::string_view path) {
  const auto last = last_normal_component(path);
  // A name that is not valid UTF-8 falls back to the whole path.
  if (!last || !platform::is_valid_utf8(*last)) return std::string(path);
  return std::string(*last);
}

}  // namespace lumen
