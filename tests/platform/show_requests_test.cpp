#include "platform/show_requests.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace lumen::platform {
namespace {

TEST(ShowRequests, ReachTheOpenPipeAndFailWithoutOne) {
  const auto folder = std::filesystem::temp_directory_path() / ("lumen-show-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto pipe = folder / "instance.show";

  EXPECT_FALSE(send_show_request(pipe).has_value()) << "no pipe yet";
  const auto fd = open_show_requests(pipe);
  ASSERT_TRUE(fd.has_value()) << fd.error();
  EXPECT_FALSE(take_show_requests(*fd));
  ASSERT_TRUE(send_show_request(pipe).has_value());
  ASSERT_TRUE(send_show_request(pipe).has_value());
  EXPECT_TRUE(take_show_requests(*fd));
  EXPECT_FALSE(take_show_requests(*fd)) << "both requests are taken at once";

  // The pipe a closed instance leaves behind has no reader: a later start is told so.
  ::close(*fd);
  EXPECT_FALSE(send_show_request(pipe).has_value());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumen::platform
