// What the built library exports, and the resources it carries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/package_fixture.h"

namespace {

using xeltest::LoadedPackage;
using xeltest::ShellOutput;

std::set<std::string> Lines(std::istream& in) {
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.insert(line);
  }
  return lines;
}

// Exactly the interface leaves the library: no helper, no piece of the C++
// runtime that the static parts bring along. (AddressSanitizer adds markers of
// its own for exported variables; they are not part of the interface.)
TEST(Exports, ExactlyTheInterface) {
  std::istringstream nm(ShellOutput("nm -D --defined-only --format=posix '" +
                                    xeltest::PackagePath() +
                                    "' | cut -d' ' -f1 | grep -v '^__odr_asan'"));
  std::ifstream expectedFile(XEL_EXPORTS_LIST);
  ASSERT_TRUE(expectedFile.good());
  EXPECT_EQ(Lines(nm), Lines(expectedFile));
}

TEST(Resources, VersionInformation) {
  LoadedPackage package;
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(package->FindPackageResource("VERSION", &data, &size), 1);
  std::string text(static_cast<const char*>(data), size);
  EXPECT_NE(text.find("FileVersion=6.25.11.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ProductVersion=6.25.11.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("FileVersionText=6.25.011\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Language=0416"), std::string::npos) << text;
  EXPECT_NE(text.find("CodePage=1252\n"), std::string::npos) << text;
}

TEST(Resources, UnknownNamesAndNullArguments) {
  LoadedPackage package;
  const void* data = &data;
  uint32_t size = 77;
  EXPECT_EQ(package->FindPackageResource("NOSUCH", &data, &size), 0);
  EXPECT_EQ(package->FindPackageResource(nullptr, &data, &size), 0);
  EXPECT_EQ(package->FindPackageResource("SHOWAVI", nullptr, &size), 0);
  EXPECT_EQ(package->FindPackageResource("SHOWAVI", &data, nullptr), 0);
  EXPECT_EQ(data, &data);
  EXPECT_EQ(size, 77u);
}

// The animation, written back to a file, is read by an independent AVI parser.
TEST(Resources, AnimationIsAValidAvi) {
  if (ShellOutput("command -v ffprobe").empty())
    GTEST_SKIP() << "ffprobe (Debian's ffmpeg) is not installed";
  LoadedPackage package;
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(package->FindPackageResource("SHOWAVI", &data, &size), 1);
  // The file ends with an index of one 16-byte entry per frame.
  std::string bytes(static_cast<const char*>(data), size);
  EXPECT_EQ(bytes.find("idx1"), size - 8 - 31 * 16);
  EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(bytes.compare(8, 4, "AVI "), 0);
  char path[] = "/tmp/xel-showavi-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, data, size), static_cast<ssize_t>(size));
  close(fd);
  std::string probe =
      ShellOutput(std::string("ffprobe -v error -count_frames -select_streams v:0 ") +
                  "-show_entries stream=codec_name,width,height,pix_fmt,r_frame_rate," +
                  "nb_read_frames -show_entries format=format_name " +
                  "-of default=noprint_wrappers=1 '" + path + "' 2>&1");
  unlink(path);
  for (const char* expected :
       {"codec_name=rawvideo", "width=145", "height=5", "pix_fmt=rgb555le",
        "r_frame_rate=1000000/83333", "nb_read_frames=31", "format_name=avi"}) {
    EXPECT_NE(probe.find(expected), std::string::npos) << expected << " in\n" << probe;
  }
}

}  // namespace
