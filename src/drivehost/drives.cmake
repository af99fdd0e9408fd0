# The drive host (the FUSE adapter and the callback table it carries) and the pass-through
# drive. Only the adapter's three files see FUSE.
pkg_check_modules(LUMEN_FUSE REQUIRED IMPORTED_TARGET fuse3)
add_library(lumen_drivehost STATIC
  drivehost/directory_buffer.cpp
  drivehost/drive_command_args.cpp
  drivehost/drive_host.cpp
  drivehost/filetime.cpp
  drivehost/fs_error.cpp
  drivehost/fuse_operations.cpp
  drivehost/fuse_session.cpp
  drivehost/kernel_request.cpp
  drivehost/machine_load.cpp
  drivehost/mount_point.cpp
  drivehost/names.cpp
  drivehost/serve_loop.cpp
  drivehost/shared_callbacks.cpp
  drivehost/splice_pipe.cpp
  drivehost/status_errno.cpp
  drivehost/winfsp_available.cpp)
target_include_directories(lumen_drivehost PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lumen_drivehost PUBLIC lumen_platform_services Threads::Threads PRIVATE PkgConfig::LUMEN_FUSE)
lumen_warnings(lumen_drivehost)

add_library(lumen_vdrive STATIC
  vdrive/backing_path.cpp
  vdrive/passthrough_callbacks.cpp
  vdrive/passthrough_directory.cpp
  vdrive/passthrough_mount.cpp
  vdrive/recent_folder.cpp)
target_link_libraries(lumen_vdrive PUBLIC lumen_drivehost)
lumen_warnings(lumen_vdrive)

target_link_libraries(lumen_commands PUBLIC lumen_vdrive)
