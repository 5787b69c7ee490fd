// The resources the library carries, handed out by name as the Windows resource
// functions would.
#include <cstring>

#include "Pkg_Xel01500/Xel01500.h"

extern const unsigned char xelResourceSHOWAVI[];
extern const unsigned xelResourceSHOWAVI_size;
extern const unsigned char xelResourceVERSION[];
extern const unsigned xelResourceVERSION_size;

extern "C" uint8_t XEL_WINAPI FindPackageResource(const char* Name, const void** Data,
                                                  uint32_t* Size) {
  // All three pointers are required; with any of them null the call returns 0 and writes nothing.
  if (Name == nullptr || Data == nullptr || Size == nullptr) return 0;
  struct Resource {
    const char* name;
    const unsigned char* data;
    unsigned size;
  };
  const Resource resources[] = {
      {"SHOWAVI", xelResourceSHOWAVI, xelResourceSHOWAVI_size},
      {"VERSION", xelResourceVERSION, xelResourceVERSION_size},
  };
  for (const Resource& resource : resources) {
    // Names match exactly and case-sensitively through strcmp, so "showavi" finds nothing; the
    // first matching entry wins.
    if (std::strcmp(Name, resource.name) == 0) {
      *Data = resource.data;
      *Size = resource.size;
      return 1;
    }
  }
  // An unknown name returns 0 and leaves *Data and *Size as the caller had them.
  return 0;
}
