// Just enough COM for the WebView2 API: an owning interface pointer and completion handlers made
// from lambdas.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include "platform/win32/handle.hpp"

namespace mirel::win32 {

template <class T>
void com_add_ref(T* p) noexcept {
  p->AddRef();
}
template <class T>
void com_release(T* p) noexcept {
  p->Release();
}
// An interface pointer holding one reference: adopt() one we were handed, out() for a call that
// hands one over.
template <class T>
using com_ptr = ref_ptr<T, com_add_ref<T>, com_release<T>>;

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

}  // namespace mirel::win32
