/* The public headers, alone and as C: a host written in C compiles against the
   plain names, the package loader's entry points, FindPackageResource and the
   display library's names, pointer types and result codes. */
#include "Pkg_Xel01500/BemaCD32.h"
#include "Pkg_Xel01500/Xel01500.h"

static const char* const names[] = {BEMACD_ENTRY_POINTS(BEMACD_ENTRY_POINT_NAME)};

/* The codes are constants a switch can use. */
static const char* describe(int32_t code) {
  switch (code) {
    case BEMACD_SUCCESS:
      return "success";
    case BEMACD_COMMUNICATION_ERROR:
      return "communication error";
    case BEMACD_PORT_NOT_OPEN:
      return "port not open";
    case BEMACD_INVALID_PARAMETER:
      return "invalid parameter";
    default:
      return "other";
  }
}

/* One pointer per plain name, typed as a C host that looks them up would type
   them, so that each declaration is used and its calling convention checked
   (a pointer of another convention is an incompatible type; set at run time: an
   imported function's address is no constant to C). */
int public_header_as_c(void) {
  uint8_t(XEL_WINAPI * start)(int32_t, const char*) = StartDisplay;
  uint8_t(XEL_WINAPI * send)(const char*, int32_t, int32_t, uint8_t, int32_t) = DisplayEnviaTexto;
  void(XEL_WINAPI * clear)(void) = LimpaDisplay;
  int32_t(XEL_WINAPI * stop)(void) = StopDisplay;
  void (*initialize)(void) = Initialize;
  void (*finalize)(void) = Finalize;
  const PackageInfoTable* (*table)(void) = GetPackageInfoTable;
  uint8_t(XEL_WINAPI * resource)(const char*, const void**, uint32_t*) = FindPackageResource;
  TBematech_CD_EnviaTexto sendThrough = 0;
  typedef char CountMatches[sizeof names / sizeof names[0] == BEMACD_ENTRY_POINT_COUNT ? 1 : -1];
  CountMatches check = {0};
  return (int)(sizeof names / sizeof names[0]) + (start != 0) + (send != 0) + (clear != 0) +
         (stop != 0) + (initialize != 0) + (finalize != 0) + (table != 0) + (resource != 0) +
         (sendThrough != 0) + check[0] + (describe(BEMACD_SUCCESS)[0] == 's') +
         (int)sizeof BEMACD_LIBRARY_FILE_NAME;
}
