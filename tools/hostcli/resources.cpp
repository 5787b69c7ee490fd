// The package's resources, written out to files.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "printable.h"
#include "session.h"

namespace hostcli {

void Session::WriteResource(const std::string& name, const std::string& file) {
  const void* data = nullptr;
  uint32_t size = 0;
  // A return of 0 means the package has no such resource; Fail marks the session failed, and the
  // other operations still run.
  if (imports_.FindPackageResource(name.c_str(), &data, &size) == 0) {
    return Fail("resource " + Quoted(name) + ": the package has none (help lists those it has)");
  }
  // With "-", the raw bytes go to the output, zero bytes included.
  if (file == "-") return Write(std::string_view(static_cast<const char*>(data), size));
  FILE* target = std::fopen(file.c_str(), "wb");
  bool written = target != nullptr && std::fwrite(data, 1, size, target) == size;
  // errno is saved before fclose, which could overwrite it.
  const int error = errno;
  // Once the file is open it is always closed, and a failed close also counts as not written.
  if (target != nullptr) written = std::fclose(target) == 0 && written;
  if (!written) {
    return Fail("resource " + Quoted(name) + ": cannot write " + Quoted(file) + ": " +
                std::strerror(error));
  }
  Say("resource " + Quoted(name) + ": " + std::to_string(size) + " bytes to " + Quoted(file));
}

}  // namespace hostcli
