// The Start-menu shortcut: the AppUserModelID it carries, and whether it still opens a given
// program. NSIS has no means of its own for shell link properties or a shortcut's target.
// The shell link's IPropertyStore writes the id; where that store only pretends to (Wine 8's is a
// stub: SetValue succeeds, nothing is saved, GetValue is not implemented), the shortcut gets the
// property store data block Windows writes itself (MS-SHLLINK 2.5.7, MS-PROPSTORE), so the
// shortcut is the same either way.
#include <windows.h>
// windows.h first: these need its types.
#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/com.hpp"
#include "setup_helper/setup_helper.hpp"

namespace mirel::setup {

namespace {

using win32::com_ptr;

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

void put32(std::vector<char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// PropertyStoreDataBlock holding one serialized property storage (the AppUserModel format) with
// one integer-named VT_LPWSTR value: System.AppUserModel.ID.
std::vector<char> id_block(const std::wstring& id) {
  std::vector<char> text;
  for (wchar_t c : id) {
    text.push_back(static_cast<char>(c & 0xFF));
    text.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  text.insert(text.end(), 2, '\0');
  while (text.size() % 4) text.push_back('\0');
  std::vector<char> value;
  put32(value, 0);  // size, filled in below
  put32(value, PKEY_AppUserModel_ID.pid);
  value.push_back('\0');  // reserved
  value.push_back(static_cast<char>(VT_LPWSTR));
  value.push_back('\0');
  value.insert(value.end(), 2, '\0');  // padding
  put32(value, static_cast<std::uint32_t>(id.size() + 1));
  value.insert(value.end(), text.begin(), text.end());
  const auto value_size = static_cast<std::uint32_t>(value.size());
  for (int i = 0; i < 4; ++i) value[i] = static_cast<char>((value_size >> (8 * i)) & 0xFF);

  std::vector<char> storage;
  put32(storage, static_cast<std::uint32_t>(4 + 4 + 16 + value.size() + 4));
  put32(storage, 0x53505331);  // "1SPS"
  const auto* fmtid = reinterpret_cast<const char*>(&PKEY_AppUserModel_ID.fmtid);
  storage.insert(storage.end(), fmtid, fmtid + 16);
  storage.insert(storage.end(), value.begin(), value.end());
  put32(storage, 0);  // no more values

  std::vector<char> block;
  put32(block, static_cast<std::uint32_t>(8 + storage.size() + 4));
  put32(block, 0xA0000009);  // PropertyStoreDataBlock
  block.insert(block.end(), storage.begin(), storage.end());
  put32(block, 0);  // no more storages
  return block;
}

// The extra data blocks end the file, closed by a terminal block of four zero bytes: the new
// block goes just before it.
bool append_id_block(const std::wstring& path, const std::wstring& id) {
  std::vector<char> data;
  {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (data.size() < 80 || data[data.size() - 1] || data[data.size() - 2] || data[data.size() - 3] ||
      data[data.size() - 4])
    return false;
  const auto block = id_block(id);
  data.insert(data.end() - 4, block.begin(), block.end());
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

int fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "setup_helper: %s (0x%08lx)\n", what, static_cast<unsigned long>(hr));
  return 2;
}

com_ptr<IShellLinkW> open_link(const std::wstring& path, DWORD mode, HRESULT& hr) {
  com_ptr<IShellLinkW> link;
  hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(link.out()));
  if (FAILED(hr)) return {};
  com_ptr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out()));
  if (SUCCEEDED(hr)) hr = file->Load(path.c_str(), mode);
  return SUCCEEDED(hr) ? link : com_ptr<IShellLinkW>{};
}

}  // namespace

int set_shortcut_id(const std::wstring& path, const std::wstring& id) {
  const com_apartment apartment;
  if (FAILED(apartment.hr)) return fail("no COM", apartment.hr);
  HRESULT hr = S_OK;
  {
    auto link = open_link(path, STGM_READWRITE, hr);
    if (!link) return fail("cannot read the shortcut", hr);
    com_ptr<IPropertyStore> store;
    hr = link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.out()));
    if (FAILED(hr)) return fail("no IPropertyStore", hr);
    prop_variant value;
    hr = ::InitPropVariantFromString(id.c_str(), &value.value);
    if (FAILED(hr)) return fail("cannot make the value", hr);
    hr = store->SetValue(PKEY_AppUserModel_ID, value.value);
    if (SUCCEEDED(hr)) hr = store->Commit();
    if (FAILED(hr)) return fail("cannot set the id", hr);
    com_ptr<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out()));
    if (SUCCEEDED(hr)) hr = file->Save(path.c_str(), TRUE);
    if (FAILED(hr)) return fail("cannot save the shortcut", hr);
  }
  // Read back from the file: a store that did not keep the value gets the data block.
  auto link = open_link(path, STGM_READ, hr);
  if (!link) return fail("cannot read the shortcut back", hr);
  com_ptr<IPropertyStore> store;
  prop_variant value;
  hr = link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.out()));
  if (SUCCEEDED(hr)) hr = store->GetValue(PKEY_AppUserModel_ID, &value.value);
  if (SUCCEEDED(hr) && value.value.vt == VT_LPWSTR && value.value.pwszVal &&
      id == value.value.pwszVal)
    return 0;
  if (hr != E_NOTIMPL) return fail("the shortcut did not keep the id", hr);
  return append_id_block(path, id) ? 0 : fail("cannot write the shortcut's data block", E_FAIL);
}

int shortcut_opens(const std::wstring& path, const std::wstring& program) {
  const com_apartment apartment;
  if (FAILED(apartment.hr)) return fail("no COM", apartment.hr);
  HRESULT hr = S_OK;
  auto link = open_link(path, STGM_READ, hr);
  if (!link) return fail("cannot read the shortcut", hr);
  wchar_t target[MAX_PATH + 1] = {};
  hr = link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  if (FAILED(hr)) return fail("cannot read the shortcut's target", hr);
  return same_path(target, program) ? 0 : 1;
}

}  // namespace mirel::setup
