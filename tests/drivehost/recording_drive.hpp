#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/drivehost/file_system.hpp"

namespace lumen::testing {

// A small drive for the adapter's tests: a root with hello.txt ("hello"), docs/ and
// docs/note.txt, kept in memory. Every callback is recorded as one line ("Open \hello.txt"),
// and any callback can be told to fail for a name.
struct RecordingDrive {
  struct Node {
    bool directory = false;
    std::string content;
  };

  std::mutex mutex;  // guards everything below: callbacks run on the drive's thread
  std::map<std::u16string, Node> nodes;
  std::vector<std::string> log;
  std::map<std::string, drivehost::NTSTATUS> failures;  // "Callback \name" -> status

  RecordingDrive();
  std::vector<std::string> take_log();
};

drivehost::FileSystemInterface recording_interface();
drivehost::VolumeParams recording_volume_params();

// Whether `log` holds `sequence` as consecutive lines.
bool has_sequence(const std::vector<std::string>& log, const std::vector<std::string>& sequence);

}  // namespace lumen::testing
