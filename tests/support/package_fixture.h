// Loading the driver package as a host does (through the package runtime
// stand-in), and recording the operator messages it shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Mensagemzet.h"
#include "host/Xel01500_imports.h"
#include "host/package_runtime.h"

namespace xeltest {

// Every message shown since the last Clear, in order.
class MessageRecorder {
 public:
  MessageRecorder();   // installs itself as the presenter
  ~MessageRecorder();  // puts the default presenter back
  static std::vector<Mensagemzet::TMensagem>& Messages();
  static void Clear();
};

// The package loaded and bound; unloaded when the fixture ends.
class LoadedPackage {
 public:
  LoadedPackage();  // fails the test if the package cannot be loaded or bound
  ~LoadedPackage();
  LoadedPackage(const LoadedPackage&) = delete;
  LoadedPackage& operator=(const LoadedPackage&) = delete;

  const Xel01500Imports& operator*() const { return imports_; }
  const Xel01500Imports* operator->() const { return &imports_; }
  uintptr_t handle() const { return handle_; }

 private:
  uintptr_t handle_ = 0;
  Xel01500Imports imports_;
};

// The package's path as built.
std::string PackagePath();

// Runs a shell command and returns what it wrote on standard output.
std::string ShellOutput(const std::string& command);

// Number of descriptors this process has open (entries of /proc/self/fd).
int OpenDescriptorCount();

}  // namespace xeltest
