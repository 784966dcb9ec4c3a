// Owning handles for GLib, GObject and WebKit values, so that every allocation, reference, source
// and signal handler we take is given back exactly once, by the destructor of what holds it.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <utility>

#include "common/handle.hpp"

namespace mirel::glib {

// One owned `T*`, given back with `Release` when the handle dies or is reset:
// handle<GVariant, g_variant_unref>, handle<gchar, g_free>, handle<gchar*, g_strfreev>.
// Move-only; an empty handle releases nothing; out() serves a GLib out-parameter.
using mirel::handle;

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
using id_handle = mirel::unique_id<guint, Release>;

using source_id = id_handle<g_source_remove>;

// A shared reference-counted `T*`: ref_ptr<GVariant, g_variant_ref, g_variant_unref>.
using mirel::ref_ptr;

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
