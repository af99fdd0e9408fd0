/*
 * Finds which user owns a TCP connection by reading the kernel's socket tables. tcp_socket_owner
 * renders both endpoints in the table's hexadecimal form with socket_table_address.
 * owner_in_socket_table then splits each row into columns and matches the addresses without regard
 * to case. The plain IPv4 table is searched first, then the IPv6 table, where the same connection
 * appears with IPv4-mapped addresses.
 */
#include "platform/socket_owner.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/text_file.hpp"

namespace lumen::platform {
namespace {

// Splits on runs of spaces and tabs, so leading padding and repeated blanks give no empty columns;
// for example "  0: 0100007F:1F90" gives "0:" and "0100007F:1F90".
std::vector<std::string_view> columns_of(std::string_view line) {
  std::vector<std::string_view> columns;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(line.find_first_of(" \t", start), line.size());
    columns.push_back(line.substr(start, end - start));
    at = end;
  }
  return columns;
}

// Only a-f are folded to upper case, which is all a hexadecimal field needs. Fields of different
// length never match.
bool same_hex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The kernel prints each 32-bit word of an address as it lies in memory, read as a number.
std::string word_hex(const std::array<std::uint8_t, 4>& bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data(), sizeof word);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(word));
  return text;
}

// A socket closed by its process stays listed while the kernel finishes the connection, with no
// inode and uid 0 whoever owned it: root's uid to an app run as root. Only an established
// connection still held by a process names its owner.
bool is_open_connection(std::string_view state, std::string_view inode) {
  constexpr std::string_view kEstablished = "01";
  return state == kEstablished && inode != "0";
}

std::optional<uid_t> decimal_uid(std::string_view text) {
  uid_t uid = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
  if (error != std::errc() || rest != text.data() + text.size()) return std::nullopt;
  return uid;
}

}  // namespace

std::string socket_table_address(const sockaddr_in& address, bool as_tcp6) {
  std::array<std::uint8_t, 4> ipv4{};
  std::memcpy(ipv4.data(), &address.sin_addr.s_addr, ipv4.size());
  // On a little-endian machine the mapped prefix renders as 0000000000000000FFFF0000, followed by
  // the address word, for example 0100007F for 127.0.0.1.
  std::string text = as_tcp6 ? "0000000000000000" + word_hex({0, 0, 0xFF, 0xFF}) : "";
  text += word_hex(ipv4);
  char port[6];
  std::snprintf(port, sizeof port, "%04X", static_cast<unsigned>(ntohs(address.sin_port)));
  return text + ":" + port;
}

std::optional<uid_t> owner_in_socket_table(std::string_view table, std::string_view local, std::string_view remote) {
  // These are the column indexes of a row: sl, local, remote, state, queues, timer, retransmits,
  // uid, timeout, inode.
  constexpr std::size_t kLocal = 1, kRemote = 2, kState = 3, kUid = 7, kInode = 9;
  bool header = true;
  while (!table.empty()) {
    const auto end = std::min(table.find('\n'), table.size());
    const std::string_view line = table.substr(0, end);
    table.remove_prefix(std::min(end + 1, table.size()));
    // The first line is the column header and is skipped whatever it holds.
    if (std::exchange(header, false)) continue;
    const auto columns = columns_of(line);
    if (columns.size() <= kInode || !same_hex(columns[kLocal], local) || !same_hex(columns[kRemote], remote)) continue;
    if (!is_open_connection(columns[kState], columns[kInode])) continue;
    // The first open matching row decides the answer; a uid that is not plain decimal gives none
    // rather than searching on.
    return decimal_uid(columns[kUid]);
  }
  return std::nullopt;
}

std::optional<uid_t> tcp_socket_owner(const sockaddr_in& local, const sockaddr_in& remote) {
  for (const bool tcp6 : {false, true}) {
    const auto table = read_file_bytes(tcp6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    // A table that cannot be read is skipped rather than failing the whole lookup.
    if (!table) continue;
    if (auto owner = owner_in_socket_table(*table, socket_table_address(local, tcp6), socket_table_address(remote, tcp6))) {
      return owner;
    }
  }
  return std::nullopt;
}

}  // namespace lumen::platform
