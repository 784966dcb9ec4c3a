// Owning handles for GLib, GObject and WebKit values, so that every allocation, reference, source
// and signal handler we take is given back exactly once, by the destructor of what holds it.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <cstddef>
#include <utility>

namespace mirel::glib {

// One owned `T*`, given back with `Release` when the handle dies or is reset:
// handle<GVariant, g_variant_unref>, handle<gchar, g_free>, handle<gchar*, g_strfreev>.
// Move-only; an empty handle releases nothing.
template <class T, auto Release>
class handle {
 public:
  handle() noexcept = default;
  explicit handle(T* p) noexcept : m_p(p) {}
  ~handle() { reset(); }
  handle(handle&& other) noexcept : m_p(other.release()) {}
  handle& operator=(handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;

  void reset(T* p = nullptr) noexcept {
    if (T* old = std::exchange(m_p, p)) Release(old);
  }
  // Gives up ownership without releasing.
  [[nodiscard]] T* release() noexcept { return std::exchange(m_p, nullptr); }
  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  // For a GLib out-parameter: releases what is held, then lets the call write a new value.
  T** out() noexcept {
    reset();
    return &m_p;
  }

 private:
  T* m_p = nullptr;
};

using gchar_ptr = handle<gchar, g_free>;
using gstrv_ptr = handle<gchar*, g_strfreev>;
using gvariant_ptr = handle<GVariant, g_variant_unref>;
using gerror_ptr = handle<GError, g_error_free>;
using key_file_ptr = handle<GKeyFile, g_key_file_free>;
using gbytes_ptr = handle<GBytes, g_bytes_unref>;
using main_loop_ptr = handle<GMainLoop, g_main_loop_unref>;

// A GError out-parameter that frees itself: `gerror_out e; call(..., &e); if (e) ... e.message()`.
class gerror_out {
 public:
  GError** operator&() noexcept { return m_error.out(); }  // NOLINT: the GLib calling convention
  explicit operator bool() const noexcept { return static_cast<bool>(m_error); }
  const char* message() const noexcept { return m_error ? m_error->message : ""; }
  const GError* get() const noexcept { return m_error.get(); }

 private:
  gerror_ptr m_error;
};

// One owned id (a main-loop source, a bus-name watch), given back with `Release` when the owner
// dies or is reset. A callback that ends its own source (G_SOURCE_REMOVE) calls release() first.
template <auto Release>
class id_handle {
 public:
  id_handle() noexcept = default;
  explicit id_handle(guint id) noexcept : m_id(id) {}
  ~id_handle() { reset(); }
  id_handle(id_handle&& other) noexcept : m_id(other.release()) {}
  id_handle& operator=(id_handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  id_handle(const id_handle&) = delete;
  id_handle& operator=(const id_handle&) = delete;

  void reset(guint id = 0) noexcept {
    if (const guint old = std::exchange(m_id, id)) Release(old);
  }
  guint release() noexcept { return std::exchange(m_id, 0u); }
  guint get() const noexcept { return m_id; }
  explicit operator bool() const noexcept { return m_id != 0; }

 private:
  guint m_id = 0;
};

using source_id = id_handle<g_source_remove>;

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
  friend bool operator==(const ref_ptr& a, const ref_ptr& b) noexcept { return a.m_p == b.m_p; }
  friend bool operator==(const ref_ptr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

 private:
  explicit ref_ptr(T* p) noexcept : m_p(p) {}
  T* m_p = nullptr;
};

template <class T>
using gobject_ptr = ref_ptr<T, g_object_ref, g_object_unref>;

// Takes ownership of a new object: a full reference as it is, a floating one sunk first (GTK
// widgets and WebKit views start floating).
template <class T>
gobject_ptr<T> adopt_ref(T* p) noexcept {
  if (p && g_object_is_floating(p)) g_object_ref_sink(p);
  return gobject_ptr<T>::adopt(p);
}

// A reference of our own on an object someone else holds. A floating one is sunk, so that a
// container it is added to later takes a reference beside ours instead of ours.
template <class T>
gobject_ptr<T> share_ref(T* p) noexcept {
  if (p) g_object_ref_sink(p);
  return gobject_ptr<T>::adopt(p);
}

// The signal handlers an owner connects on one object, all passing the owner as their data: they
// are disconnected together, by that data, when this dies or disconnect() is called. Holds a
// reference on the object, so the disconnection never reaches a finalized one. An object that
// destroyed its handlers already (a destroyed widget) is fine: nothing is left to disconnect.
class signal_connections {
 public:
  signal_connections() noexcept = default;
  signal_connections(gpointer instance, gpointer data) noexcept
      : m_instance(gobject_ptr<GObject>::share(G_OBJECT(instance))), m_data(data) {}
  ~signal_connections() { disconnect(); }
  signal_connections(signal_connections&& other) noexcept
      : m_instance(std::move(other.m_instance)), m_data(std::exchange(other.m_data, nullptr)) {}
  signal_connections& operator=(signal_connections&& other) noexcept {
    if (this != &other) {
      disconnect();
      m_instance = std::move(other.m_instance);
      m_data = std::exchange(other.m_data, nullptr);
    }
    return *this;
  }
  signal_connections(const signal_connections&) = delete;
  signal_connections& operator=(const signal_connections&) = delete;

  // `callback` is a plain function taking the signal's arguments and then the data.
  template <class Callback>
  void connect(const char* signal, Callback* callback) {
    g_signal_connect(m_instance.get(), signal, G_CALLBACK(callback), m_data);
  }

  void disconnect() noexcept {
    if (m_instance) g_signal_handlers_disconnect_by_data(m_instance.get(), m_data);
    m_instance.reset();
  }

  GObject* instance() const noexcept { return m_instance.get(); }

 private:
  gobject_ptr<GObject> m_instance;
  gpointer m_data = nullptr;
};

// A request that must be answered exactly once, such as a page's script message. Holds one
// reference (given back with `Unref`). answer() takes the request out before it sends, so a second
// answer finds nothing to send and nothing to unref; dropping it unanswered sends `Refuse`, once.
template <class T, auto Unref, auto Refuse>
class answer_once {
 public:
  answer_once() noexcept = default;
  // Adopts a reference that is already ours.
  explicit answer_once(T* request) noexcept : m_request(request) {}

  // Calls `send(T*)` with the request if it is still unanswered; true when it was.
  template <class Send>
  bool answer(Send&& send) {
    T* request = m_request.release();
    if (!request) return false;
    std::forward<Send>(send)(request);
    Unref(request);
    return true;
  }
  bool answered() const noexcept { return !m_request; }

 private:
  static void refuse_and_unref(T* request) noexcept {
    Refuse(request);
    Unref(request);
  }
  handle<T, refuse_and_unref> m_request;
};

}  // namespace mirel::glib
