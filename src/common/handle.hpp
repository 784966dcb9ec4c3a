// Owners for the values a system library hands out and wants back (memory, references, kernel
// handles, ids), so that each one is given back exactly once, by the destructor of what holds it.
// Neutral: each platform names its own owners from these (platform/glib/handle.hpp,
// platform/win32/handle.hpp).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace mirel {

// One owned value, given back with `Traits::release` when the owner dies or is reset. `Traits`
// says what the value is (`value_type`), which value means "none" (`none`, what an empty owner
// holds) and which values are owned (`owns`: some APIs return more than one kind of "none").
// Move-only; an empty owner releases nothing.
template <class Traits>
class unique_owner {
 public:
  using value_type = typename Traits::value_type;

  unique_owner() noexcept = default;
  explicit unique_owner(value_type v) noexcept : m_v(v) {}
  ~unique_owner() { reset(); }
  unique_owner(unique_owner&& other) noexcept : m_v(other.take()) {}
  unique_owner& operator=(unique_owner&& other) noexcept {
    reset(other.take());
    return *this;
  }
  unique_owner(const unique_owner&) = delete;
  unique_owner& operator=(const unique_owner&) = delete;

  void reset(value_type v = Traits::none()) noexcept {
    const value_type old = std::exchange(m_v, v);
    if (Traits::owns(old)) Traits::release(old);
  }
  // Gives up ownership without releasing. A pointer's result must be kept; an id may be dropped
  // (a main-loop source that ends itself is already gone, its owner only forgets it).
  [[nodiscard]] value_type release() noexcept requires(!Traits::discardable_release) {
    return take();
  }
  value_type release() noexcept requires Traits::discardable_release { return take(); }
  value_type get() const noexcept { return m_v; }
  auto operator->() const noexcept requires std::is_pointer_v<value_type> { return m_v; }
  explicit operator bool() const noexcept { return Traits::owns(m_v); }
  // For an out-parameter: releases what is held, then lets the call write a new value.
  value_type* out() noexcept {
    reset();
    return &m_v;
  }

 private:
  value_type take() noexcept { return std::exchange(m_v, Traits::none()); }
  value_type m_v = Traits::none();
};

// A `T*` given back with `Release(T*)`; null is none.
template <class T, auto Release>
struct pointer_traits {
  using value_type = T*;
  static constexpr bool discardable_release = false;
  static constexpr T* none() noexcept { return nullptr; }
  static constexpr bool owns(T* p) noexcept { return p != nullptr; }
  static void release(T* p) noexcept { Release(p); }
};

// An integer id (a source, a watch) given back with `Release(Id)`; 0 is none.
template <class Id, auto Release>
struct id_traits {
  using value_type = Id;
  static constexpr bool discardable_release = true;
  static constexpr Id none() noexcept { return Id{0}; }
  static constexpr bool owns(Id id) noexcept { return id != Id{0}; }
  static void release(Id id) noexcept { Release(id); }
};

// handle<char, free>, handle<GVariant, g_variant_unref>, handle<HKEY__, close_key>.
template <class T, auto Release>
using handle = unique_owner<pointer_traits<T, Release>>;

template <class Id, auto Release>
using unique_id = unique_owner<id_traits<Id, Release>>;

// A shared reference-counted `T*`: a copy takes a reference of its own (`Ref`), each holder gives
// its own back (`Unref`). Made with adopt() for a reference we were handed, or share() for a
// pointer we only borrow.
template <class T, auto Ref, auto Unref>
class ref_ptr {
 public:
  ref_ptr() noexcept = default;
  ~ref_ptr() { reset(); }
  ref_ptr(const ref_ptr& other) noexcept : m_p(other.m_p) {
    if (m_p) Ref(m_p);
  }
  ref_ptr(ref_ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ref_ptr& operator=(ref_ptr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }

  // Takes over a reference that is already ours.
  [[nodiscard]] static ref_ptr adopt(T* p) noexcept { return ref_ptr(p); }
  // Takes a new reference on a pointer someone else owns.
  [[nodiscard]] static ref_ptr share(T* p) noexcept {
    if (p) Ref(p);
    return ref_ptr(p);
  }

  void reset() noexcept {
    if (T* old = std::exchange(m_p, nullptr)) Unref(old);
  }
  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  // For an out-parameter that hands us a reference: gives back ours, then lets the call write.
  T** out() noexcept {
    reset();
    return &m_p;
  }
  friend bool operator==(const ref_ptr& a, const ref_ptr& b) noexcept { return a.m_p == b.m_p; }
  friend bool operator==(const ref_ptr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

 private:
  explicit ref_ptr(T* p) noexcept : m_p(p) {}
  T* m_p = nullptr;
};

}  // namespace mirel
