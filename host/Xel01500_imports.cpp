/*
 * Binds the exported names of a loaded package to a host's import table. It takes five plain
 * names, then the unit's operations and variables by their exported names, then each entry-point
 * variable in the BEMACD_ENTRY_POINTS list. BindXel01500 fills every slot it can and reports the
 * first name it did not find. EntryPointVariable then gives the address of the entry-point
 * variable at a given index, for the caller to read or set.
 */
#include "host/Xel01500_imports.h"

#include <type_traits>

#include "platform/library.h"

// A plain name called through a type of another calling convention than its
// declaration's corrupts the caller's stack on 32-bit Windows, so the types a
// host looks the names up with must be exactly the declared ones.
static_assert(std::is_same_v<decltype(Xel01500Imports::StartDisplay), decltype(&::StartDisplay)>);
static_assert(
    std::is_same_v<decltype(Xel01500Imports::DisplayEnviaTexto), decltype(&::DisplayEnviaTexto)>);
static_assert(std::is_same_v<decltype(Xel01500Imports::LimpaDisplay), decltype(&::LimpaDisplay)>);
static_assert(std::is_same_v<decltype(Xel01500Imports::StopDisplay), decltype(&::StopDisplay)>);
static_assert(std::is_same_v<decltype(Xel01500Imports::FindPackageResource),
                             decltype(&::FindPackageResource)>);

namespace {

// The exported names of the unit's operations and variables.
#define XEL_STRING "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"
constexpr const char* kStartDisplay = "_ZN8Xel0150012StartDisplayEi" XEL_STRING;
constexpr const char* kStopDisplay = "_ZN8Xel0150011StopDisplayEv";
constexpr const char* kDisplayEnviaTexto = "_ZN8Xel0150017DisplayEnviaTextoE" XEL_STRING "iibi";
constexpr const char* kCentralizaTexto = "_ZN8Xel0150015CentralizaTextoE" XEL_STRING "i";
constexpr const char* kPiscaTexto = "_ZN8Xel0150010PiscaTextoE" XEL_STRING "i";
constexpr const char* kLimpaDisplay = "_ZN8Xel0150012LimpaDisplayEv";
constexpr const char* kDisplayChar = "_ZN8Xel0150011DisplayCharE" XEL_STRING;
constexpr const char* kVerificaRetorno = "_ZN8Xel0150015VerificaRetornoEi" XEL_STRING;
constexpr const char* kIdTipoDisp = "_ZN8Xel0150010IdTipoDispE";
constexpr const char* kStcdPortaDisp = "_ZN8Xel0150013stcdPortaDispB5cxx11E";
constexpr const char* kImpFisDLLHandle = "_ZN8Xel0150015ImpFisDLLHandleE";
#undef XEL_STRING

// An entry-point variable's exported name: the unit, then the name, each with
// its length in front.
std::string EntryPointVariableName(const std::string& name) {
  // For the name "Abc" this gives "_ZN8Xel01500" followed by "3Abc" and then "E".
  return "_ZN8Xel01500" + std::to_string(name.size()) + name + "E";
}

}  // namespace

void** Xel01500Imports::EntryPointVariable(std::size_t index) const {
  // The slots follow the order of BEMACD_ENTRY_POINTS, so index i is the i-th name of that list.
  // An index at or past kEntryPointCount yields null.
  void** const slots[] = {
#define XEL01500_SLOT(Name, Parameters) reinterpret_cast<void**>(unit.Name),
      BEMACD_ENTRY_POINTS(XEL01500_SLOT)
#undef XEL01500_SLOT
  };
  return index < bemacd::kEntryPointCount ? slots[index] : nullptr;
}

bool BindXel01500(uintptr_t package, Xel01500Imports& imports, std::string* missing) {
  bool complete = true;
  // Every name is looked up even after one is missing, so all the slots that can be found are
  // filled. A missing one leaves its slot null, and only the first missing name is stored in
  // missing.
  auto find = [&](auto& target, const std::string& name) {
    void* address = platform::FindLibrarySymbol(package, name.c_str());
    // The address is cast to the target's own pointer type. For the five plain names, the
    // static_asserts above keep that type equal to the declared one.
    target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(address);
    if (address == nullptr && complete) {
      complete = false;
      if (missing != nullptr) *missing = name;
    }
  };
  find(imports.StartDisplay, "StartDisplay");
  find(imports.DisplayEnviaTexto, "DisplayEnviaTexto");
  find(imports.LimpaDisplay, "LimpaDisplay");
  find(imports.StopDisplay, "StopDisplay");
  find(imports.FindPackageResource, "FindPackageResource");
  auto& unit = imports.unit;
  find(unit.StartDisplay, kStartDisplay);
  find(unit.StopDisplay, kStopDisplay);
  find(unit.DisplayEnviaTexto, kDisplayEnviaTexto);
  find(unit.CentralizaTexto, kCentralizaTexto);
  find(unit.PiscaTexto, kPiscaTexto);
  find(unit.LimpaDisplay, kLimpaDisplay);
  find(unit.DisplayChar, kDisplayChar);
  find(unit.VerificaRetorno, kVerificaRetorno);
  find(unit.IdTipoDisp, kIdTipoDisp);
  find(unit.stcdPortaDisp, kStcdPortaDisp);
  find(unit.ImpFisDLLHandle, kImpFisDLLHandle);
// Each entry-point variable is found under the name that EntryPointVariableName builds from its
// name in the list.
#define XEL01500_FIND_ENTRY_POINT(Name, Parameters) find(unit.Name, EntryPointVariableName(#Name));
  BEMACD_ENTRY_POINTS(XEL01500_FIND_ENTRY_POINT)
#undef XEL01500_FIND_ENTRY_POINT
  return complete;
}
