/* Asks the Wayland compositor for an xdg-activation token and prints it, as a launcher does before
 * it starts a program. Exit status 1 when the compositor offers no xdg-activation. */
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

/* Connects to the compositor, binds its activation global and asks for one token, which it prints
   for the caller to read from standard output. This struct is the user data of both listeners, so
   the callbacks fill it while main waits. The order matters: the registry roundtrip must finish
   before activation is tested, and the token's listener is attached before the commit whose answer
   it receives. */
struct state {
  struct xdg_activation_v1* activation;
  char token[512];
  int done;
};

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
  struct state* s = data;
  (void)version;
  /* Version 1 is the lowest there is, so the bind suits whatever version the compositor announces. */
  if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
    s->activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}

/* libwayland aborts when an event arrives for an empty listener slot, so this one is filled
   although nothing needs doing. */
static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static void on_done(void* data, struct xdg_activation_token_v1* token, const char* value) {
  struct state* s = data;
  (void)token;
  /* The string lasts only as long as the event's dispatch, hence the copy; it holds at most 511
     bytes and the terminator. */
  snprintf(s->token, sizeof s->token, "%s", value);
  s->done = 1;
}

int main(void) {
  static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};
  static const struct xdg_activation_token_v1_listener token_listener = {on_done};
  struct state s = {0};
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "activation-token: cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &s);
  /* Blocks until the compositor has handled the registry request, by which time on_global has seen
     each global on offer. */
  wl_display_roundtrip(display);
  if (!s.activation) {
    fprintf(stderr, "activation-token: the compositor offers no xdg_activation_v1\n");
    return 1;
  }
  struct xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(s.activation);
  xdg_activation_token_v1_add_listener(token, &token_listener, &s);
  xdg_activation_token_v1_set_app_id(token, "mirel");
  xdg_activation_token_v1_commit(token);
  /* The dispatch in the condition does the work by running on_done; a negative result means the
     connection failed and leaves done at 0. */
  while (!s.done && wl_display_dispatch(display) >= 0) {
  }
  if (!s.done) return 1;
  printf("%s\n", s.token);
  xdg_activation_token_v1_destroy(token);
  xdg_activation_v1_destroy(s.activation);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
