/*
 * Manages start at sign-in through a desktop entry file. autostart_entry_path places it in an
 * autostart folder beside the configuration folder, autostart_entry builds its text with an Exec
 * line that desktop_exec_value quotes, and enable, disable and is_enabled write, remove or test
 * that one file. current_executable and restart_process both rely on /proc/self/exe to find and
 * re-run the running image.
 */
#include "src/shell/autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "platform/io_error.hpp"

namespace lumen {
namespace {

// A value of the Exec key: each argument quoted, with the characters that are special
// inside quotes escaped, then the whole escaped once more as a string value; '%' is doubled
// because it introduces field codes.
std::string quote_exec_argument(const std::string& argument) {
  // First pass: wrap in double quotes, backslash-escape ", `, $ and \, and double each %.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  // Second pass doubles every backslash again for the string-value escaping; the argument a"b%
  // becomes "a\"b%%" after the first pass and is written as "a\\"b%%".
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::expected<std::filesystem::path, std::string> autostart_entry_path() {
  const auto config = platform::config_dir();
  if (!config) return std::unexpected(std::string("no configuration folder: HOME is not set"));
  // The parent of config_dir is used, so the autostart folder sits beside the app's own
  // configuration folder.
  return config->parent_path() / "autostart" / (std::string(platform::kAppIdentifier) + ".desktop");
}

std::string desktop_exec_value(const std::vector<std::string>& argv) {
  std::string value;
  for (const auto& argument : argv) {
    // Arguments are joined by single spaces; an empty list gives an empty value.
    if (!value.empty()) value += ' ';
    value += quote_exec_argument(argument);
  }
  return value;
}

std::string autostart_entry(const std::string& program, const std::vector<std::string>& launch_args) {
  // The program path goes first so Exec runs it with the launch arguments after it.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), launch_args.begin(), launch_args.end());
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Lumenhold Drive\n"
         "Comment=Lumenhold Drive startup script\n"
         "Exec=" + desktop_exec_value(argv) + "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

std::expected<bool, std::string> autostart_is_enabled() {
  auto path = autostart_entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  const bool present = std::filesystem::is_regular_file(*path, error);
  // An error saying the entry is absent counts as not enabled; any other error is passed on.
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(platform::io_error_text(error));
  return present;
}

std::expected<void, std::string> autostart_enable(const std::vector<std::string>& launch_args) {
  auto path = autostart_entry_path();
  if (!path) return std::unexpected(path.error());
  auto program = current_executable();
  if (!program) return std::unexpected(program.error());
  std::error_code error;
  // An existing autostart folder is not an error here.
  std::filesystem::create_directories(path->parent_path(), error);
  if (error) return std::unexpected(platform::io_error_text(error));
  return platform::write_file_atomic(*path, autostart_entry(*program, launch_args));
}

std::expected<void, std::string> autostart_disable() {
  auto path = autostart_entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  // Removing an entry that does not exist sets no error, so disabling twice succeeds.
  std::filesystem::remove(*path, error);
  if (error) return std::unexpected(platform::io_error_text(error));
  return {};
}

std::expected<std::string, std::string> current_executable() {
  std::error_code error;
  // Reading the /proc/self/exe link gives the running image's path and fails where /proc cannot be
  // read.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(platform::io_error_text(error));
  return path.string();
}

std::string restart_process(const std::vector<std::string>& args, const std::string& program) {
  std::vector<char*> argv;
  // execv needs a null-terminated char* array; the pointers point into args, which outlives the
  // call, and execv does not write through them.
  for (const auto& argument : args) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Buffered output is flushed first because a successful execv discards the process's stdio
  // buffers.
  std::fflush(stdout);
  std::fflush(stderr);
  ::execv(program.c_str(), argv.data());
  // execv returns only on failure, so errno now holds the reason.
  return platform::last_io_error_text();
}

}  // namespace lumen
