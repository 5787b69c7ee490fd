// xel-host: a small point-of-sale host on the command line. It loads the
// display driver package as a host application does, runs display
// operations given as arguments, from a script or typed in, and says what
// each call returned. The package's operator messages appear on standard
// error.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/Xel01500_imports.h"
#include "host/package_runtime.h"
#include "interruption.h"
#include "options.h"
#include "script.h"
#include "session.h"

namespace {

// Directory of the running program, from /proc/self/exe.
std::string ProgramDirectory() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// The package installed beside the program (bin/../lib/xel01500), else the
// one of the build tree the program was built in (bin/../lib).
std::string FindPackage() {
  const std::string directory = ProgramDirectory();
  const std::string candidates[] = {
      directory + "/" XEL_PACKAGE_DIR_FROM_PROGRAM "/" XEL_PACKAGE_FILE_NAME,
      directory + "/../lib/" XEL_PACKAGE_FILE_NAME,
  };
  for (const auto& candidate : candidates) {
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return candidates[0];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hostcli;
  Options options;
  const int parsed = ParseOptions(argc, argv, &options);
  if (parsed >= 0) return parsed;
  if (options.package.empty()) options.package = FindPackage();

  if (!CatchStopSignals()) {
    std::fprintf(stderr, "xel-host: cannot catch signals: %s\n", std::strerror(errno));
    return kNoPackage;
  }
  std::string error;
  uintptr_t package = rtl::LoadPackage(options.package, &error);
  if (package == 0) {
    std::fprintf(stderr, "xel-host: cannot load %s: %s\n", options.package.c_str(), error.c_str());
    return kNoPackage;
  }
  Xel01500Imports imports;
  std::string missing;
  if (!BindXel01500(package, imports, &missing)) {
    std::fprintf(stderr, "xel-host: %s does not export %s\n", options.package.c_str(),
                 missing.c_str());
    rtl::UnloadPackage(package);
    return kNoPackage;
  }

  Session session(imports, stdout);
  session.SetPause(std::chrono::milliseconds(options.pauseMs));
  int status = RunSession(session, options.operations, options.script);
  // However the session ended, a display it started gives its port back
  // before the package goes.
  session.End();
  rtl::UnloadPackage(package);
  if (StopSignal() != 0) return kSignalBase + StopSignal();
  if (status == 0 && session.output_lost()) status = kOutputLost;
  if (status == 0 && session.failed()) status = kOperationFailed;
  return status;
}
