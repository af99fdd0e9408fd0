#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "src/drivehost/filetime.hpp"
#include "src/drivehost/ntstatus.hpp"

namespace lumen::drivehost {

// The records and the callback table a drive implements, named as the user-mode file-system
// interface names them. File names are UTF-16, rooted at "\" and separated by "\".

// FileAttributes bits.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// ReparseTag of a symbolic link.
inline constexpr std::uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// GrantedAccess bits.
inline constexpr std::uint32_t FILE_READ_DATA = 0x1;
inline constexpr std::uint32_t FILE_WRITE_DATA = 0x2;
inline constexpr std::uint32_t FILE_APPEND_DATA = 0x4;
inline constexpr std::uint32_t FILE_READ_ATTRIBUTES = 0x80;
inline constexpr std::uint32_t FILE_WRITE_ATTRIBUTES = 0x100;
inline constexpr std::uint32_t DELETE = 0x10000;
inline constexpr std::uint32_t READ_CONTROL = 0x20000;
inline constexpr std::uint32_t WRITE_DAC = 0x40000;
inline constexpr std::uint32_t WRITE_OWNER = 0x80000;

// CreateOptions bits.
inline constexpr std::uint32_t FILE_DIRECTORY_FILE = 0x1;
inline constexpr std::uint32_t FILE_NON_DIRECTORY_FILE = 0x40;
inline constexpr std::uint32_t FILE_DELETE_ON_CLOSE = 0x1000;

// Cleanup flags.
inline constexpr std::uint32_t FspCleanupDelete = 0x1;

// SecurityInformation bits.
inline constexpr std::uint32_t OWNER_SECURITY_INFORMATION = 0x1;
inline constexpr std::uint32_t GROUP_SECURITY_INFORMATION = 0x2;
inline constexpr std::uint32_t DACL_SECURITY_INFORMATION = 0x4;

// What stands in for a security descriptor: the POSIX owner, group and permission bits.
struct SecurityDescriptor {
  std::optional<uid_t> owner;
  std::optional<gid_t> group;
  std::optional<mode_t> mode;  // permission bits only
};

struct FileInfo {
  std::uint32_t FileAttributes = 0;
  std::uint32_t ReparseTag = 0;
  std::uint64_t AllocationSize = 0;
  std::uint64_t FileSize = 0;
  FILETIME CreationTime = 0;
  FILETIME LastAccessTime = 0;
  FILETIME LastWriteTime = 0;
  FILETIME ChangeTime = 0;
  std::uint64_t IndexNumber = 0;
  std::uint32_t HardLinks = 0;
  std::uint32_t EaSize = 0;
  // This platform's own: the permission bits (07777) of a drive whose files have them, so
  // programs on it run and chmod shows; without them the bits follow FILE_ATTRIBUTE_READONLY.
  std::optional<std::uint32_t> PosixMode;
};

// One directory entry as it is packed into a ReadDirectory buffer: this header, then the
// name's UTF-16 units; Size counts both.
struct DirInfo {
  std::uint16_t Size = 0;
  drivehost::FileInfo FileInfo;
};

struct VolumeInfo {
  std::uint64_t TotalSize = 0;
  std::uint64_t FreeSize = 0;
  std::uint16_t VolumeLabelLength = 0;  // bytes
  char16_t VolumeLabel[32] = {};
};

struct VolumeParams {
  std::uint16_t Version = 0;
  std::uint16_t SectorSize = 0;
  std::uint16_t SectorsPerAllocationUnit = 0;
  std::uint16_t MaxComponentLength = 0;
  FILETIME VolumeCreationTime = 0;
  std::uint32_t VolumeSerialNumber = 0;
  std::uint32_t TransactTimeout = 0;
  std::uint32_t IrpTimeout = 0;
  std::uint32_t IrpCapacity = 0;
  std::uint32_t FileInfoTimeout = 0;  // milliseconds
  bool CaseSensitiveSearch = false;
  bool CasePreservedNames = false;
  bool UnicodeOnDisk = false;
  bool PersistentAcls = false;
  bool PostCleanupWhenModifiedOnly = false;
  bool PassQueryDirectoryPattern = false;
  bool FlushAndPurgeOnCleanup = false;
  bool AlwaysUseDoubleBuffering = false;
  bool UmFileContextIsUserContext2 = false;
  std::u16string Prefix;
  std::u16string FileSystemName;
  // This platform's own: file data bypasses the kernel's page cache, so each read(2) and write(2)
  // reaches Read or Write as the caller made it (reads up to 512 KiB a request, writes up to
  // 1 MiB). Cached reads arrive as the kernel's read-ahead in 128 KiB requests, each copied
  // once more into the page cache, which holds large sequential reads to a third of the backing
  // disk's speed; uncached, small reads cost one request each (nothing is read ahead) and shared
  // memory maps of the drive's files are refused (ENODEV).
  bool DirectIo = false;
  // This platform's own: requests are served on several threads at once (see serve_loop.hpp),
  // so that one slow request (an upload at a close, a large read from the disk) holds up only
  // what waits for it; the drive guards its own state. A sequential read keeps its order all the
  // same: the kernel sends one request at a time for each read(2) of an uncached file (DirectIo),
  // and libfuse keeps a request's path from changing until it is answered. Otherwise one request
  // at a time on one thread.
  bool ParallelRequests = false;
  // This platform's own, with ParallelRequests: the drive answers from memory and the local disk
  // alone, never waiting on the network or on another request, so a request asking little
  // (a lookup, an open, a small read) is answered by the thread that took it, without first
  // waking another to the kernel's read (see kLocalIdleReaders).
  bool LocalAnswers = false;
  // This platform's own: each entry of a listing carries the attributes a getattr of its name
  // would answer at that moment, so the kernel keeps it as if it had looked the name up, and a
  // walk (du, ls -l, rm -r) asks nothing more per name. An entry with a ReparseTag (a link,
  // whose getattr answers for what it points to) goes without, and is looked up as before.
  bool ListingAttributes = false;
  // This platform's own: FileInfo::IndexNumber is each file's inode number as programs see it
  // (st_ino, d_ino), so it stays the same for as long as the file exists. Otherwise files are
  // numbered by libfuse as the kernel looks them up, afresh once the kernel has forgotten them,
  // and programs that know a file by its number (git's index, incremental tar) take it for
  // another file.
  bool IndexNumbers = false;
};

// All zero but the two flags every drive of ours sets.
VolumeParams default_volume_params();

struct FileSystem;
using FileContext = void*;

// The callback table. Each drive supplies the first eighteen; the rest are the shared
// defaults below. Cleanup answers a status (where the original answers nothing) so that a
// failed write-back at the last close reaches close(2) as an error.
struct FileSystemInterface {
  NTSTATUS (*GetVolumeInfo)(FileSystem* fs, VolumeInfo* info) = nullptr;
  NTSTATUS (*GetSecurityByName)(FileSystem* fs, std::u16string_view name, std::uint32_t* attributes,
                                SecurityDescriptor* security) = nullptr;
  NTSTATUS (*Open)(FileSystem* fs, std::u16string_view name, std::uint32_t create_options,
                   std::uint32_t granted_access, FileContext* file_context, FileInfo* info) = nullptr;
  NTSTATUS (*CreateEx)(FileSystem* fs, std::u16string_view name, std::uint32_t create_options,
                       std::uint32_t granted_access, std::uint32_t file_attributes, const SecurityDescriptor* security,
                       std::uint64_t allocation_size, FileContext* file_context, FileInfo* info) = nullptr;
  NTSTATUS (*OverwriteEx)(FileSystem* fs, FileContext file_context, std::uint32_t file_attributes,
                          bool replace_file_attributes, std::uint64_t allocation_size, FileInfo* info) = nullptr;
  NTSTATUS (*Cleanup)(FileSystem* fs, FileContext file_context, std::u16string_view name, std::uint32_t flags) = nullptr;
  void (*Close)(FileSystem* fs, FileContext file_context) = nullptr;
  NTSTATUS (*Read)(FileSystem* fs, FileContext file_context, void* buffer, std::uint64_t offset, std::uint32_t length,
                   std::uint32_t* transferred) = nullptr;
  NTSTATUS (*Write)(FileSystem* fs, FileContext file_context, const void* buffer, std::uint64_t offset,
                    std::uint32_t length, bool write_to_end_of_file, bool constrained_io, std::uint32_t* transferred,
                    FileInfo* info) = nullptr;
  NTSTATUS (*Flush)(FileSystem* fs, FileContext file_context, FileInfo* info) = nullptr;
  NTSTATUS (*GetFileInfo)(FileSystem* fs, FileContext file_context, FileInfo* info) = nullptr;
  NTSTATUS (*SetBasicInfo)(FileSystem* fs, FileContext file_context, std::uint32_t file_attributes,
                           FILETIME creation_time, FILETIME last_access_time, FILETIME last_write_time,
                           FILETIME change_time, FileInfo* info) = nullptr;
  NTSTATUS (*SetFileSize)(FileSystem* fs, FileContext file_context, std::uint64_t new_size, bool set_allocation_size,
                          FileInfo* info) = nullptr;
  NTSTATUS (*Rename)(FileSystem* fs, FileContext file_context, std::u16string_view name,
                     std::u16string_view new_name, bool replace_if_exists) = nullptr;
  NTSTATUS (*GetSecurity)(FileSystem* fs, FileContext file_context, SecurityDescriptor* security) = nullptr;
  NTSTATUS (*SetSecurity)(FileSystem* fs, FileContext file_context, std::uint32_t security_information,
                          const SecurityDescriptor& modification) = nullptr;
  NTSTATUS (*ReadDirectory)(FileSystem* fs, FileContext file_context, std::optional<std::u16string_view> pattern,
                            std::optional<std::u16string_view> marker, void* buffer, std::uint32_t length,
                            std::uint32_t* transferred) = nullptr;
  NTSTATUS (*SetDelete)(FileSystem* fs, FileContext file_context, std::u16string_view name, bool delete_file) = nullptr;

  NTSTATUS (*SetVolumeLabel)(FileSystem* fs, std::u16string_view label, VolumeInfo* info) = nullptr;
  NTSTATUS (*Control)(FileSystem* fs, FileContext file_context, std::uint32_t code, const void* input,
                      std::uint32_t input_length, void* output, std::uint32_t output_length,
                      std::uint32_t* transferred) = nullptr;
  NTSTATUS (*GetEa)(FileSystem* fs, FileContext file_context, void* buffer, std::uint32_t length,
                    std::uint32_t* transferred) = nullptr;
  NTSTATUS (*SetEa)(FileSystem* fs, FileContext file_context, const void* buffer, std::uint32_t length,
                    FileInfo* info) = nullptr;
  NTSTATUS (*GetReparsePoint)(FileSystem* fs, FileContext file_context, std::u16string_view name, void* buffer,
                              std::uint32_t* size) = nullptr;
  NTSTATUS (*SetReparsePoint)(FileSystem* fs, FileContext file_context, std::u16string_view name,
                              const void* buffer, std::uint32_t size) = nullptr;
  NTSTATUS (*DeleteReparsePoint)(FileSystem* fs, FileContext file_context, std::u16string_view name,
                                 const void* buffer, std::uint32_t size) = nullptr;
  NTSTATUS (*GetStreamInfo)(FileSystem* fs, FileContext file_context, void* buffer, std::uint32_t length,
                            std::uint32_t* transferred) = nullptr;
  NTSTATUS (*ResolveReparsePoints)(FileSystem* fs, std::u16string_view name, std::uint32_t reparse_point_index,
                                   bool resolve_last_path_component, void* buffer, std::uint32_t* size) = nullptr;
  void (*DispatcherStopped)(FileSystem* fs, bool normally) = nullptr;

  // This platform's own, optional: a drive whose file data lies in files it holds open says
  // where, so a read's reply goes from that file to the reader inside the kernel (spliced)
  // instead of being copied out into a buffer of ours and back in. It does what its Read does
  // before reading (a fetch, a check), then sets *fd to a descriptor of a regular file whose
  // bytes from `offset` on are exactly what Read would give, up to its end; or leaves it at -1,
  // and Read serves the request. The descriptor must stay open until the reply is sent, which
  // happens on the same thread right after: a drive closes it only at Close of that open, and
  // the kernel sends no Close while a read of the open is under way. Only used where splicing
  // works (FileSystem::splice_read_replies); elsewhere Read serves all.
  NTSTATUS (*ReadSource)(FileSystem* fs, FileContext file_context, std::uint64_t offset, std::uint32_t length,
                         int* fd) = nullptr;

  // This platform's own, optional, for a drive that needs no open file to answer: the kernel
  // asks for a name's attributes at every step of a path it walks, and for every name it
  // removes, so each open and close saved there counts. Without them an attribute request
  // opens the name, asks GetFileInfo and closes it, and a removal opens the name, marks it
  // with SetDelete and removes it at Cleanup.
  NTSTATUS (*GetFileInfoByName)(FileSystem* fs, std::u16string_view name, FileInfo* info) = nullptr;
  NTSTATUS (*RemoveByName)(FileSystem* fs, std::u16string_view name, bool directory) = nullptr;
};

// The table with the shared entries filled in; a drive sets its eighteen on top.
FileSystemInterface shared_file_system_interface();

// A handle the adapter keeps for a removed open file (FileSystem::hidden_files), closed with the
// drive's Close once the last holder lets it go.
struct KeptHandle {
  KeptHandle(FileSystem* owner, FileContext handle) : fs(owner), context(handle) {}
  KeptHandle(const KeptHandle&) = delete;
  KeptHandle& operator=(const KeptHandle&) = delete;
  ~KeptHandle();
  FileSystem* fs;
  FileContext context;
};

struct HiddenFile {
  std::shared_ptr<KeptHandle> handle;
  // libfuse's path of the file when it was hidden, and the count of hides on the drive then: a
  // creation whose caller gave up before it was answered names its file by that path (see
  // forget_hidden_file).
  std::string hidden_from;
  std::uint64_t hide_number = 0;
};

// The file-system object every callback receives: the volume's parameters, the table and the
// drive's own context (UserContext).
struct FileSystem {
  VolumeParams volume_params;
  FileSystemInterface interface;
  void* UserContext = nullptr;
  // The adapter's records of the files the kernel holds open, added and removed by the loop's
  // request threads and emptied by the code that stops the drive; the mutex guards the set only.
  std::mutex kernel_open_files_mutex;
  std::unordered_set<void*> kernel_open_files;
  // Files removed while the kernel holds them open, by libfuse's node of each: libfuse keeps
  // such a file under a hidden name until its last close, and asks for its attributes by that
  // name, in whatever folder it is by then. A handle of the removed item, opened as it was
  // removed, goes when libfuse lets the name go and no request uses it any more (an attribute
  // request may be under way beside the last release). The mutex guards the map and the count
  // only, and is never held while a drive's callback runs; taken after kernel_open_files_mutex
  // where both are held.
  std::mutex hidden_files_mutex;
  std::unordered_map<std::uint64_t, HiddenFile> hidden_files;
  std::uint64_t hides_made = 0;
  // Read replies are spliced from the file ReadSource names: settled once at init, when the
  // kernel offers splicing and a pipe can carry the largest reply. Otherwise every read goes
  // through Read, since libfuse, handed a descriptor it cannot splice, copies the reply into a
  // buffer it maps afresh each time, slower than Read into a buffer of ours.
  bool splice_read_replies = false;
  // Every file shows as this process's own; read once when the drive is made rather than at
  // every attribute reply and listed entry.
  uid_t owner = 0;
  gid_t group = 0;
};

}  // namespace lumen::drivehost
