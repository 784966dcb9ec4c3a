// Owning handles for GLib and GObject values, so every reference and allocation is released once.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace mirel::platform {

struct gobject_unref {
  void operator()(gpointer p) const noexcept {
    if (p) g_object_unref(p);
  }
};
template <class T>
using gobject_ptr = std::unique_ptr<T, gobject_unref>;

// Takes ownership of a full reference; sinks a floating one first.
template <class T>
gobject_ptr<T> adopt_ref(T* p) {
  if (p && g_object_is_floating(p)) g_object_ref_sink(p);
  return gobject_ptr<T>(p);
}

struct gfree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using gchar_ptr = std::unique_ptr<gchar, gfree>;

struct gstrfreev {
  void operator()(gchar** p) const noexcept { g_strfreev(p); }
};
using gstrv_ptr = std::unique_ptr<gchar*, gstrfreev>;

struct gerror_free {
  void operator()(GError* e) const noexcept {
    if (e) g_error_free(e);
  }
};
using gerror_ptr = std::unique_ptr<GError, gerror_free>;

// A GError out-parameter that frees itself.
class gerror_out {
 public:
  ~gerror_out() {
    if (m_error) g_error_free(m_error);
  }
  GError** operator&() noexcept { return &m_error; }  // NOLINT: the GLib calling convention
  explicit operator bool() const noexcept { return m_error != nullptr; }
  const char* message() const noexcept { return m_error ? m_error->message : ""; }
  const GError* get() const noexcept { return m_error; }

 private:
  GError* m_error = nullptr;
};

}  // namespace mirel::platform
