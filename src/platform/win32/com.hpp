// Just enough COM for the WebView2 API: an owning interface pointer and completion handlers made
// from lambdas.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace mirel::win32 {

template <class T>
class com_ptr {
 public:
  com_ptr() = default;
  // Takes over a reference the caller already owns.
  static com_ptr adopt(T* p) {
    com_ptr out;
    out.m_p = p;
    return out;
  }
  com_ptr(const com_ptr& other) : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  com_ptr(com_ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  com_ptr& operator=(com_ptr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~com_ptr() {
    if (m_p) m_p->Release();
  }
  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() noexcept {
    if (m_p) m_p->Release();
    m_p = nullptr;
    return &m_p;
  }

 private:
  T* m_p = nullptr;
};

// A COM object implementing the one-method handler interface I by calling `fn`. COM interfaces
// have no virtual destructor: Release is how an object goes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class I, class... A>
class callback final : public I {
 public:
  callback(const IID& iid, std::function<HRESULT(A...)> fn) : m_iid(iid), m_fn(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, m_iid)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return m_fn ? m_fn(args...) : S_OK; }

 private:
  virtual ~callback() = default;
  const IID& m_iid;
  std::function<HRESULT(A...)> m_fn;
  std::atomic<ULONG> m_refs{1};
};
#pragma GCC diagnostic pop

template <class I, class... A, class F>
com_ptr<I> make_callback(const IID& iid, F fn) {
  return com_ptr<I>::adopt(new callback<I, A...>(iid, std::function<HRESULT(A...)>(std::move(fn))));
}

// Text that COM allocated with CoTaskMemAlloc.
struct co_text {
  LPWSTR p = nullptr;
  ~co_text() {
    if (p) ::CoTaskMemFree(p);
  }
};

}  // namespace mirel::win32
