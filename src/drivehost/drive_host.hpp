#pragma once

namespace lumen {

// The owner of one mounted drive and its context; dropping it unmounts the drive.
// The drive implementations fill this in.
class DriveHost {
 public:
  DriveHost() = default;
  DriveHost(const DriveHost&) = delete;
  DriveHost& operator=(const DriveHost&) = delete;
  virtual ~DriveHost() = default;
};

}  // namespace lumen
