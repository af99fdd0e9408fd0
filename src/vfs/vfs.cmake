# The cloud drive: its tree, remote stores, cache and pins.
pkg_check_modules(LUMEN_VFS_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_library(lumen_vfs STATIC
  vfs/account_cache.cpp
  vfs/api_remote_store.cpp
  vfs/cache.cpp
  vfs/cache_in_use.cpp
  vfs/cloud_callbacks.cpp
  vfs/cloud_mount.cpp
  vfs/cloud_names.cpp
  vfs/earlier_names.cpp
  vfs/feed_rows.cpp
  vfs/file_info.cpp
  vfs/index_numbers.cpp
  vfs/memory_remote_store.cpp
  vfs/open_files.cpp
  vfs/pins.cpp
  vfs/rename.cpp
  vfs/synthetic_files.cpp
  vfs/tree.cpp
  vfs/unsent_record.cpp
  vfs/version_check.cpp
  vfs/write_back.cpp)
target_include_directories(lumen_vfs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lumen_vfs PUBLIC lumen_core lumen_drivehost lumen_shell_core lumen_platform nlohmann_json::nlohmann_json PRIVATE lumen_folder_icon PkgConfig::LUMEN_VFS_GLIB)
lumen_warnings(lumen_vfs)

target_link_libraries(lumen_commands PUBLIC lumen_vfs)
