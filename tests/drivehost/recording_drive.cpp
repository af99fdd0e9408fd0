/*
 * Implements the recording drive's callbacks over an in-memory map of nodes keyed by full
 * backslash path, and the table that plugs them into the adapter. Each callback takes the drive's
 * mutex, logs itself through record and answers any failure set for it; when that status is not a
 * success, the callbacks that return one stop before touching any node. Open and CreateEx allocate
 * a Handle that later calls reach through the FileContext, and Close frees it. SetDelete marks a
 * handle, and Cleanup with the delete flag removes the node only for a marked handle.
 */
#include "drivehost/recording_drive.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "src/drivehost/directory_buffer.hpp"
#include "src/drivehost/drive_host.hpp"
#include "src/drivehost/names.hpp"

namespace lumen::testing {

using namespace drivehost;

namespace {

constexpr FILETIME kFixedTime = 133'000'000'000'000'000;  // 2022-06-18

// Per-open state behind a FileContext; name is the full path it was opened under.
struct Handle {
  std::u16string name;
  // The item as this handle last saw it, so that a handle whose item was removed or renamed
  // beside it (by a request on another thread) answers for that item as a real drive's does.
  RecordingDrive::Node seen;
  // Set by set_delete and read by cleanup; without it a Cleanup carrying the delete flag leaves
  // the node in place.
  bool delete_pending = false;
  // Holds the listing between ReadDirectory calls, so later pages are read from the marker without
  // refilling.
  DirectoryBuffer directory;
};

RecordingDrive& drive(FileSystem* fs) { return drive_context<RecordingDrive>(fs); }
Handle& handle(FileContext context) { return *static_cast<Handle*>(context); }

// Names that fail to convert are logged as "?".
std::string text(std::u16string_view name) { return utf8_from_utf16(name).value_or("?"); }

// Records the call; answers the failure set up for it, if any.
NTSTATUS record(FileSystem* fs, const std::string& line) {
  // Callers already hold the drive's mutex; record takes no lock of its own and logs even calls
  // that then fail.
  RecordingDrive& d = drive(fs);
  d.log.push_back(line);
  // The failure key is the line up to its second space. "Cleanup \a.txt 3" looks up "Cleanup
  // \a.txt", and "GetVolumeInfo", which has no space, finds npos twice and looks up the whole
  // line.
  const auto space = line.find(' ', line.find(' ') + 1);
  const auto failure = d.failures.find(line.substr(0, space));
  return failure == d.failures.end() ? STATUS_SUCCESS : failure->second;
}

FileInfo info_of(const RecordingDrive::Node& node) {
  FileInfo info;
  info.FileAttributes = node.directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  info.FileSize = node.content.size();
  // Rounds the size up to whole 4096-byte units, matching the sector size in
  // recording_volume_params: 5 bytes gives 4096 and 0 gives 0.
  info.AllocationSize = (info.FileSize + 4095) / 4096 * 4096;
  info.CreationTime = info.LastAccessTime = info.LastWriteTime = info.ChangeTime = kFixedTime;
  return info;
}

// "\docs\note.txt" gives "\docs", and "\hello.txt" (slash at 0) gives "\". The root "\" is its own
// parent, which is why read_directory skips it.
std::u16string parent_of(std::u16string_view name) {
  const auto slash = name.rfind(u'\\');
  return slash == 0 ? std::u16string(u"\\") : std::u16string(name.substr(0, slash));
}

// "\docs\note.txt" gives "note.txt"; the slash found is the last one.
std::u16string leaf_of(std::u16string_view name) { return std::u16string(name.substr(name.rfind(u'\\') + 1)); }

NTSTATUS get_volume_info(FileSystem* fs, VolumeInfo* info) {
  std::lock_guard lock(drive(fs).mutex);
  info->TotalSize = 1 << 20;
  info->FreeSize = 1 << 19;
  return record(fs, "GetVolumeInfo");
}

NTSTATUS get_security_by_name(FileSystem* fs, std::u16string_view name, std::uint32_t*, SecurityDescriptor*) {
  std::lock_guard lock(drive(fs).mutex);
  return record(fs, "GetSecurityByName " + text(name));
}

NTSTATUS open(FileSystem* fs, std::u16string_view name, std::uint32_t, std::uint32_t, FileContext* context,
              FileInfo* info) {
  std::lock_guard lock(drive(fs).mutex);
  if (const NTSTATUS status = record(fs, "Open " + text(name)); !nt_success(status)) return status;
  const auto node = drive(fs).nodes.find(std::u16string(name));
  // The Handle's seen copy lets a later GetFileInfo answer for this item after it has gone from
  // the map.
  if (node == drive(fs).nodes.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  *info = info_of(node->second);
  *context = new Handle{.name = std::u16string(name), .seen = node->second};
  return STATUS_SUCCESS;
}

NTSTATUS create_ex(FileSystem* fs, std::u16string_view name, std::uint32_t options, std::uint32_t, std::uint32_t,
                   const SecurityDescriptor*, std::uint64_t, FileContext* context, FileInfo* info) {
  std::lock_guard lock(drive(fs).mutex);
  if (const NTSTATUS status = record(fs, "CreateEx " + text(name)); !nt_success(status)) return status;
  auto& nodes = drive(fs).nodes;
  // Checked before operator[], which would otherwise insert the name and hide the collision.
  if (nodes.contains(std::u16string(name))) return STATUS_OBJECT_NAME_COLLISION;
  auto& node = nodes[std::u16string(name)];
  node.directory = (options & FILE_DIRECTORY_FILE) != 0;
  *info = info_of(node);
  *context = new Handle{.name = std::u16string(name), .seen = node};
  return STATUS_SUCCESS;
}

NTSTATUS overwrite_ex(FileSystem* fs, FileContext context, std::uint32_t, bool, std::uint64_t, FileInfo* info) {
  std::lock_guard lock(drive(fs).mutex);
  // Clears the node stored under the handle's name, whatever item now stands there.
  if (const NTSTATUS status = record(fs, "OverwriteEx " + text(handle(context).name)); !nt_success(status)) return status;
  auto& node = drive(fs).nodes[handle(context).name];
  node.content.clear();
  *info = info_of(node);
  return STATUS_SUCCESS;
}

NTSTATUS cleanup(FileSystem* fs, FileContext context, std::u16string_view name, std::uint32_t flags) {
  std::lock_guard lock(drive(fs).mutex);
  const NTSTATUS status = record(fs, "Cleanup " + text(name) + " " + std::to_string(flags));
  // A Cleanup without an earlier successful SetDelete(true) on this handle removes nothing, even
  // with the delete flag set.
  if ((flags & FspCleanupDelete) != 0 && handle(context).delete_pending) drive(fs).nodes.erase(std::u16string(name));
  return status;
}

void close(FileSystem* fs, FileContext context) {
  {
    // The lock covers only the log line. Close has no status, so a failure set for it is logged
    // but has no effect.
    std::lock_guard lock(drive(fs).mutex);
    record(fs, "Close " + text(handle(context).name));
  }
  delete &handle(context);
}

NTSTATUS read(FileSystem* fs, FileContext context, void* buffer, std::uint64_t offset, std::uint32_t length,
              std::uint32_t* transferred) {
  std::lock_guard lock(drive(fs).mutex);
  *transferred = 0;
  if (const NTSTATUS status = record(fs, "Read " + text(handle(context).name)); !nt_success(status)) return status;
  const std::string& content = drive(fs).nodes[handle(context).name].content;
  if (offset >= content.size()) return STATUS_END_OF_FILE;
  *transferred = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, content.size() - offset));
  std::memcpy(buffer, content.data() + offset, *transferred);
  return STATUS_SUCCESS;
}

NTSTATUS write(FileSystem* fs, FileContext context, const void* buffer, std::uint64_t offset, std::uint32_t length,
               bool, bool, std::uint32_t* transferred, FileInfo* info) {
  std::lock_guard lock(drive(fs).mutex);
  if (const NTSTATUS status = record(fs, "Write " + text(handle(context).name)); !nt_success(status)) return status;
  auto& node = drive(fs).nodes[handle(context).name];
  // A write past the end zero-fills the gap: "hello" written at offset 7 with 2 bytes grows to 9,
  // with bytes 5 and 6 as '\0'.
  if (node.content.size() < offset + length) node.content.resize(offset + length);
  std::memcpy(node.content.data() + offset, buffer, length);
  *transferred = length;
  *info = info_of(node);
  return STATUS_SUCCESS;
}

NTSTATUS flush(FileSystem* fs, FileContext context, FileInfo*) {
  std::lock_guard lock(drive(fs).mutex);
  return record(fs, "Flush " + text(handle(context).name));
}

NTSTATUS get_file_info(FileSystem* fs, FileContext context, FileInfo* info) {
  std::lock_guard lock(drive(fs).mutex);
  if (const NTSTATUS status = record(fs, "GetFileInfo " + text(handle(context).name)); !nt_success(status)) return status;
  Handle& open = handle(context);
  // Refreshes the handle's copy only while the name still exists. After a removal it answers from
  // the last copy seen, as the hidden-file tests need.
  if (const auto node = drive(fs).nodes.find(open.name); node != drive(fs).nodes.end()) open.seen = node->second;
  *info = info_of(open.seen);
  return STATUS_SUCCESS;
}

NTSTATUS set_basic_info(FileSystem* fs, FileContext context, std::uint32_t, FILETIME, FILETIME, FILETIME, FILETIME,
                        FileInfo*) {
  std::lock_guard lock(drive(fs).mutex);
  return record(fs, "SetBasicInfo " + text(handle(context).name));
}

NTSTATUS set_file_size(FileSystem* fs, FileContext context, std::uint64_t size, bool, FileInfo* info) {
  std::lock_guard lock(drive(fs).mutex);
  if (const NTSTATUS status = record(fs, "SetFileSize " + text(handle(context).name) + " " + std::to_string(size));
      !nt_success(status)) {
    return status;
  }
  auto& node = drive(fs).nodes[handle(context).name];
  // resize both truncates and zero-extends.
  node.content.resize(size);
  *info = info_of(node);
  return STATUS_SUCCESS;
}

NTSTATUS rename(FileSystem* fs, FileContext, std::u16string_view name, std::u16string_view new_name, bool replace) {
  std::lock_guard lock(drive(fs).mutex);
  if (const NTSTATUS status =
          record(fs, "Rename " + text(name) + " " + text(new_name) + (replace ? " replace" : " noreplace"));
      !nt_success(status)) {
    return status;
  }
  auto& nodes = drive(fs).nodes;
  // The existing target is kept unless replace is set, in which case insert_or_assign overwrites
  // it.
  if (nodes.contains(std::u16string(new_name)) && !replace) return STATUS_OBJECT_NAME_COLLISION;
  auto node = nodes.extract(std::u16string(name));
  node.key() = std::u16string(new_name);
  nodes.insert_or_assign(std::u16string(new_name), std::move(node.mapped()));
  return STATUS_SUCCESS;
}

NTSTATUS get_security(FileSystem* fs, FileContext context, SecurityDescriptor*) {
  std::lock_guard lock(drive(fs).mutex);
  return record(fs, "GetSecurity " + text(handle(context).name));
}

NTSTATUS set_security(FileSystem* fs, FileContext context, std::uint32_t information, const SecurityDescriptor&) {
  std::lock_guard lock(drive(fs).mutex);
  return record(fs, "SetSecurity " + text(handle(context).name) + " " + std::to_string(information));
}

NTSTATUS read_directory(FileSystem* fs, FileContext context, std::optional<std::u16string_view>,
                        std::optional<std::u16string_view> marker, void* buffer, std::uint32_t length,
                        std::uint32_t* transferred) {
  std::lock_guard lock(drive(fs).mutex);
  if (const NTSTATUS status = record(fs, "ReadDirectory " + text(handle(context).name)); !nt_success(status)) {
    return status;
  }
  Handle& folder = handle(context);
  // Refills only when acquire_directory_buffer allows it; a call without a marker begins a listing
  // and passes true.
  if (acquire_directory_buffer(folder.directory, !marker)) {
    for (const auto& [name, node] : drive(fs).nodes) {
      // Lists only direct children: "\docs\note.txt" appears under "\docs" and not under the root.
      if (name != u"\\" && parent_of(name) == folder.name) fill_directory_buffer(folder.directory, info_of(node), leaf_of(name));
    }
    // Adds "." for the folder itself, with the folder's own attributes; no ".." entry is made.
    fill_directory_buffer(folder.directory, info_of(drive(fs).nodes[folder.name]), u".");
    release_directory_buffer(folder.directory);
  }
  read_directory_buffer(folder.directory, marker, buffer, length, transferred);
  return STATUS_SUCCESS;
}

NTSTATUS set_delete(FileSystem* fs, FileContext context, std::u16string_view name, bool delete_file) {
  std::lock_guard lock(drive(fs).mutex);
  const NTSTATUS status = record(fs, "SetDelete " + text(name) + (delete_file ? " true" : " false"));
  // A failed SetDelete leaves the earlier mark as it was.
  if (nt_success(status)) handle(context).delete_pending = delete_file;
  return status;
}

}  // namespace

// The root "\" must exist, because read_directory looks up each folder's own node for its "."
// entry.
RecordingDrive::RecordingDrive() {
  nodes[u"\\"] = {true, ""};
  nodes[u"\\hello.txt"] = {false, "hello"};
  nodes[u"\\docs"] = {true, ""};
  nodes[u"\\docs\\note.txt"] = {false, "note bytes"};
}

std::vector<std::string> RecordingDrive::take_log() {
  std::lock_guard lock(mutex);
  // Hands back the log so far and leaves it empty, so each check sees only calls made since the
  // last take.
  return std::exchange(log, {});
}

FileSystemInterface recording_interface() {
  // Callbacks not set below keep the shared table's entries.
  FileSystemInterface table = shared_file_system_interface();
  table.GetVolumeInfo = get_volume_info;
  table.GetSecurityByName = get_security_by_name;
  table.Open = open;
  table.CreateEx = create_ex;
  table.OverwriteEx = overwrite_ex;
  table.Cleanup = cleanup;
  table.Close = close;
  table.Read = read;
  table.Write = write;
  table.Flush = flush;
  table.GetFileInfo = get_file_info;
  table.SetBasicInfo = set_basic_info;
  table.SetFileSize = set_file_size;
  table.Rename = rename;
  table.GetSecurity = get_security;
  table.SetSecurity = set_security;
  table.ReadDirectory = read_directory;
  table.SetDelete = set_delete;
  return table;
}

VolumeParams recording_volume_params() {
  VolumeParams params = default_volume_params();
  params.SectorSize = 4096;
  params.SectorsPerAllocationUnit = 1;
  params.FileInfoTimeout = 1000;
  params.FileSystemName = u"Lumenhold";
  return params;
}

bool has_sequence(const std::vector<std::string>& log, const std::vector<std::string>& sequence) {
  // An empty sequence counts as found in any non-empty log, but not in an empty one, since search
  // then returns end.
  return std::search(log.begin(), log.end(), sequence.begin(), sequence.end()) != log.end();
}

}  // namespace lumen::testing
