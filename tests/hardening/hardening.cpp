/*
 * Counts what the process holds (open descriptors, and threads as the entries of /proc/self/task),
 * turns recorded operator messages into short names, and reaches the recording fixture library
 * beside the package through dlopen and dlsym. ChangeSince takes a count from HeldNow and polls
 * until the process matches it or five seconds pass.
 */
#include "tests/hardening/hardening.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace xelhard {

namespace {

// Names that start with '.' are skipped, which leaves out "." and ".."; -1 means the folder could
// not be opened.
int EntriesIn(const char* path) {
  int count = 0;
  DIR* dir = opendir(path);
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

std::string ScenarioDir() {
  std::string package = xeltest::PackagePath();
  // With no '/' in the path, rfind gives npos and the whole path is returned.
  return package.substr(0, package.rfind('/'));
}

}  // namespace

Held HeldNow() { return {xeltest::OpenDescriptorCount(), EntriesIn("/proc/self/task")}; }

std::string Describe(const Held& held) {
  return std::to_string(held.descriptors) + " descriptors, " + std::to_string(held.threads) +
         " threads";
}

std::string ChangeSince(const Held& before) {
  auto settled = [&before](const Held& now) {
    // Descriptors must match exactly; the thread count may fall below `before` but not rise above
    // it.
    return now.descriptors == before.descriptors && now.threads <= before.threads;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  Held now = HeldNow();
  // Polls every 5 ms, so a thread the kernel reaps late stops counting once it is gone.
  while (!settled(now) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    now = HeldNow();
  }
  return settled(now) ? "" : "held " + Describe(before) + " before, " + Describe(now) + " now";
}

std::string ShownMessages() {
  std::string names;
  for (const auto& message : xeltest::MessageRecorder::Messages()) {
    std::string name;
    // Texts are compared byte for byte; any text not matched here is quoted whole.
    if (message.Texto == "Erro de comunica\xE7\xE3o com o display.") {
      name = "comm";
    } else if (message.Texto == "A porta serial parametrizada para o display n\xE3o foi aberta.") {
      name = "port";
    } else if (message.Texto == "Par\xE2metro enviado para o display inv\xE1lido.") {
      name = "param";
    } else {
      name = "\"" + message.Texto + "\"";
    }
    names += (names.empty() ? "" : " ") + name;
  }
  return names;
}

std::string Text(bool value) { return value ? "true" : "false"; }

FixtureLibrary::FixtureLibrary() {
  // RTLD_NOLOAD would miss a library the package has not loaded yet; loading
  // it here counts once more and is released by the destructor.
  handle_ = dlopen((ScenarioDir() + "/BemaCD32.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) return;
  reset_ = reinterpret_cast<void (*)()>(dlsym(handle_, "Fixture_Reset"));
  log_ = reinterpret_cast<const char* (*)()>(dlsym(handle_, "Fixture_Log"));
  setResult_ =
      reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(handle_, "Fixture_SetResult"));
  // If any one of the three symbols is missing, present() is false; the handle stays open until
  // the destructor closes it.
  if (reset_ == nullptr || log_ == nullptr || setResult_ == nullptr) {
    log_ = nullptr;
    return;
  }
  // Starts from an empty log, so each new library object sees only its own calls.
  reset_();
}

FixtureLibrary::~FixtureLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* FixtureLibrary::Address(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace xelhard
