/*
 * Loads the driver package through the package runtime and binds its exports, turning any failure
 * into a test failure. MessageRecorder puts Record in place as the presenter, so each message the
 * package shows lands in one vector at file scope. The other helpers run a shell command or count
 * this process's open descriptors.
 */
#include "tests/support/package_fixture.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>

namespace xeltest {

namespace {
// Shared by every MessageRecorder, which is why Messages and Clear can be static.
std::vector<Mensagemzet::TMensagem> recorded;

// The presenter in use while a MessageRecorder lives: it keeps a copy of each message and answers
// 1 for all of them.
int32_t Record(const Mensagemzet::TMensagem& message) {
  recorded.push_back(message);
  return 1;
}
}  // namespace

MessageRecorder::MessageRecorder() {
  recorded.clear();
  Mensagemzet::InstalaApresentador(Record);
}

MessageRecorder::~MessageRecorder() { Mensagemzet::InstalaApresentador(nullptr); }

std::vector<Mensagemzet::TMensagem>& MessageRecorder::Messages() { return recorded; }

void MessageRecorder::Clear() { recorded.clear(); }

std::string PackagePath() {
  // Scenarios that need another display library next to the package run with
  // their own copy of it.
  const char* path = std::getenv("XEL_TEST_PACKAGE");
  // An empty variable counts as unset, so the path fixed at build time is used.
  return path != nullptr && *path != '\0' ? path : XEL_PACKAGE_PATH;
}

LoadedPackage::LoadedPackage() {
  std::string error;
  handle_ = rtl::LoadPackage(PackagePath(), &error);
  EXPECT_NE(handle_, 0u) << error;
  std::string missing;
  EXPECT_TRUE(BindXel01500(handle_, imports_, &missing)) << "not exported: " << missing;
}

LoadedPackage::~LoadedPackage() { rtl::UnloadPackage(handle_); }

std::string ShellOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  // opendir holds a descriptor on /proc/self/fd that is listed too, so it is taken off; -1 when
  // the directory cannot be read.
  return count - 1;  // the directory stream's own descriptor
}

}  // namespace xeltest
