#include "core/content_type.hpp"

#include <gtest/gtest.h>

namespace lumen {
namespace {

TEST(ContentTypeFor, JudgesTheLastExtensionOfTheLastComponent) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"report.pdf", "application/pdf"},
      {"a.jpg", "image/jpeg"},
      {"a.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.png", "image/png"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"a.svg", "image/svg+xml"},
      {"a.mp4", "video/mp4"},
      {"a.m4v", "video/mp4"},
      {"a.mov", "video/quicktime"},
      {"a.mkv", "video/x-matroska"},
      {"a.mp3", "audio/mpeg"},
      {"a.wav", "audio/wav"},
      {"a.zip", "application/zip"},
      {"a.json", "application/json"},
      {"a.csv", "text/csv"},
      {"a.txt", "text/plain"},
      {"README.Md", "text/plain"},
      {"a.doc", "application/msword"},
      {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.xls", "application/vnd.ms-excel"},
      {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"archive.tar.gz", "application/octet-stream"},
      {".png", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {"..", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"..png", "image/png"},
      {"folder.pdf/file", "application/octet-stream"},
      {"folder.txt\\photo.PNG", "image/png"},
      {"dir/movie.mov/", "video/quicktime"},
      {"a.jpe", "application/octet-stream"},
      {"a.mpeg", "application/octet-stream"},
      {"a.htm", "application/octet-stream"},
      {"a.\xC3\x89PS", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
  }
}

}  // namespace
}  // namespace lumen
