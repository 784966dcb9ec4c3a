// Sets or reads the AppUserModelID a shortcut carries. The installer runs it from its temporary
// folder on the Start-menu shortcut it made (NSIS has no means of its own for shell link
// properties); the Wine tests read the value back with it through the same IPropertyStore.
//
//   shortcut_id set <file.lnk> <id>     exit 0 when the id is saved in the shortcut
//   shortcut_id get <file.lnk>          prints the id (UTF-8), exit 0 when there is one
#include <windows.h>
// windows.h first: these need its types.
#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "platform/win32/com.hpp"
#include "platform/win32/wide.hpp"

namespace {

using mirel::win32::com_ptr;

struct com_apartment {
  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  com_apartment() = default;
  com_apartment(const com_apartment&) = delete;
  com_apartment& operator=(const com_apartment&) = delete;
  ~com_apartment() {
    if (SUCCEEDED(hr)) ::CoUninitialize();
  }
};

struct prop_variant {
  PROPVARIANT value;
  prop_variant() { ::PropVariantInit(&value); }
  prop_variant(const prop_variant&) = delete;
  prop_variant& operator=(const prop_variant&) = delete;
  ~prop_variant() { ::PropVariantClear(&value); }
};

int fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "shortcut_id: %s (0x%08lx)\n", what, static_cast<unsigned long>(hr));
  return 1;
}

int run(const std::wstring& verb, const std::wstring& path, const std::wstring* id) {
  com_ptr<IShellLinkW> link;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.put()));
  if (FAILED(hr)) return fail("no shell link object", hr);
  com_ptr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()));
  if (FAILED(hr)) return fail("no IPersistFile", hr);
  hr = file->Load(path.c_str(), id ? STGM_READWRITE : STGM_READ);
  if (FAILED(hr)) return fail("cannot read the shortcut", hr);
  com_ptr<IPropertyStore> store;
  hr = link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.put()));
  if (FAILED(hr)) return fail("no IPropertyStore", hr);

  if (verb == L"set") {
    prop_variant value;
    hr = ::InitPropVariantFromString(id->c_str(), &value.value);
    if (FAILED(hr)) return fail("cannot make the value", hr);
    hr = store->SetValue(PKEY_AppUserModel_ID, value.value);
    if (SUCCEEDED(hr)) hr = store->Commit();
    if (FAILED(hr)) return fail("cannot set the id", hr);
    hr = file->Save(path.c_str(), TRUE);
    if (FAILED(hr)) return fail("cannot save the shortcut", hr);
    return 0;
  }
  prop_variant value;
  hr = store->GetValue(PKEY_AppUserModel_ID, &value.value);
  if (FAILED(hr)) return fail("cannot read the id", hr);
  if (value.value.vt != VT_LPWSTR || !value.value.pwszVal) return fail("no id", S_FALSE);
  std::printf("%s\n", mirel::win32::to_utf8(value.value.pwszVal).c_str());
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv) return 2;
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  const bool set = verb == L"set" && argc == 4;
  const bool get = verb == L"get" && argc == 3;
  int status = 2;
  if (set || get) {
    const com_apartment apartment;
    const std::wstring id = set ? argv[3] : L"";
    status = FAILED(apartment.hr) ? fail("no COM", apartment.hr)
                                  : run(verb, argv[2], set ? &id : nullptr);
  } else {
    std::fprintf(stderr, "usage: shortcut_id set <file.lnk> <id> | get <file.lnk>\n");
  }
  ::LocalFree(argv);
  return status;
}
