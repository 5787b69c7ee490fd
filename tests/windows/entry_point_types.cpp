// The display library's entry points and the package's plain names are called
// with the calling convention of a standard Windows DLL. On 32-bit Windows
// that is stdcall, which the compiler keeps in the function type; the 64-bit
// ABI has one convention and the assertions hold trivially there; the 32-bit
// build's tests are where they bite.
#include <type_traits>

#include "Pkg_Xel01500/BemaCD32.h"
#include "Pkg_Xel01500/Xel01500.h"

namespace {

constexpr bool kConventionsDiffer = !std::is_same_v<void(__stdcall*)(), void(__cdecl*)()>;
static_assert(sizeof(void*) == 8 || kConventionsDiffer,
              "the compiler must tell stdcall from cdecl on 32-bit Windows");

// Pointer is stdcall, and not what the compiler's default convention makes of
// the same signature (Default).
template <typename Pointer, typename Stdcall, typename Default>
constexpr bool kIsStdcall = std::is_same_v<Pointer, Stdcall> &&
                            (!kConventionsDiffer || !std::is_same_v<Pointer, Default>);

#define XEL_CHECK_STDCALL(Name, Parameters)                                               \
  static_assert(                                                                          \
      kIsStdcall<bemacd::T##Name, int32_t(__stdcall*) Parameters, int32_t(*) Parameters>, \
      #Name " must be stdcall");
BEMACD_ENTRY_POINTS(XEL_CHECK_STDCALL)
#undef XEL_CHECK_STDCALL

// The plain names, as a host in another language declares them.
#define XEL_CHECK_PLAIN_NAME(Name, Result, Parameters)                                            \
  static_assert(kIsStdcall<decltype(&Name), Result(__stdcall*) Parameters, Result(*) Parameters>, \
                #Name " must be stdcall");
XEL_CHECK_PLAIN_NAME(StartDisplay, uint8_t, (int32_t, const char*))
XEL_CHECK_PLAIN_NAME(DisplayEnviaTexto, uint8_t, (const char*, int32_t, int32_t, uint8_t, int32_t))
XEL_CHECK_PLAIN_NAME(LimpaDisplay, void, ())
XEL_CHECK_PLAIN_NAME(StopDisplay, int32_t, ())
XEL_CHECK_PLAIN_NAME(FindPackageResource, uint8_t, (const char*, const void**, uint32_t*))
#undef XEL_CHECK_PLAIN_NAME

// The package loader's entry points keep the compiler's default convention:
// the host's package runtime calls them so.
static_assert(std::is_same_v<decltype(&Initialize), void (*)()>);
static_assert(std::is_same_v<decltype(&Finalize), void (*)()>);
static_assert(std::is_same_v<decltype(&GetPackageInfoTable), const struct PackageInfoTable* (*)()>);

}  // namespace
