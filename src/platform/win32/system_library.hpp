// System DLLs the program loads at run time, from the system folder only: never from its own
// folder, where a portable copy unpacked into Downloads may lie beside files nobody chose.
#pragma once

#include <windows.h>

#include "platform/win32/handle.hpp"

namespace mirel::win32 {

// From here on, a DLL this process loads by name alone (ours, or one a system DLL loads for us) is
// looked for in the system folder only; the program's folder is no longer searched first. Imports
// the loader resolved before main are another matter: the executable imports no DLL outside the
// system's known set, and loads the others with load_system_library.
inline void search_dlls_in_the_system_folder_only() noexcept {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// `name` (a system DLL's file name) from the system folder; none when it is not there.
inline unique_module load_system_library(const wchar_t* name) noexcept {
  return unique_module(::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// The function `name` of `module` as the type its declaration has (`decltype(::Function)`); null
// when there is no module or it has no such function.
template <class Function>
Function* find_function(HMODULE module, const char* name) noexcept {
  if (!module) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace mirel::win32
