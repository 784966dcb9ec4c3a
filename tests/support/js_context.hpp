// Page scripts in JavaScriptCore, the webview's engine, over a small stand-in of the DOM: events on
// the document and custom events, enough for the page-side bridge and the relays.
#pragma once

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel::testing {

constexpr std::string_view dom_stand_in = R"js(
var window = globalThis;
function EventTarget() { this.__listeners = {}; }
EventTarget.prototype.addEventListener = function (type, fn) {
  (this.__listeners[type] = this.__listeners[type] || []).push(fn);
};
EventTarget.prototype.dispatchEvent = function (event) {
  var list = (this.__listeners[event.type] || []).slice();
  for (var i = 0; i < list.length; i++) list[i].call(this, event);
  return !event.defaultPrevented;
};
function Event(type, init) {
  this.type = type;
  this.defaultPrevented = false;
  for (var k in init || {}) this[k] = init[k];
}
Event.prototype.preventDefault = function () { this.defaultPrevented = true; };
function CustomEvent(type, init) {
  Event.call(this, type);
  this.detail = init && 'detail' in init ? init.detail : null;
}
CustomEvent.prototype = Object.create(Event.prototype);
var document = new EventTarget();
document.URL = 'https://app.mirel.example/inbox#top';
)js";

// One engine for the whole test program, each case in a fresh global context of it. The engine is
// never torn down: JavaScriptCore's teardown calls into std::shared_ptr code that the sanitizer
// build resolves to its own instrumented copy, which then misreads the library's objects.
inline JSCVirtualMachine* engine() {
  static JSCVirtualMachine* const vm = jsc_virtual_machine_new();
  return vm;
}

class js_context {
 public:
  // The DOM stand-in, then `environment`.
  explicit js_context(std::string_view environment = {})
      : m_context(jsc_context_new_with_virtual_machine(engine())) {
    run(dom_stand_in);
    if (!environment.empty()) run(environment);
  }
  ~js_context() { g_object_unref(m_context); }
  js_context(const js_context&) = delete;
  js_context& operator=(const js_context&) = delete;

  // Evaluates `code` (microtasks run before this returns) and gives the result as JSON;
  // undefined reads as null. An uncaught exception fails the test.
  nlohmann::json run(std::string_view code) {
    JSCValue* value =
        jsc_context_evaluate(m_context, code.data(), static_cast<gssize>(code.size()));
    if (JSCException* e = jsc_context_get_exception(m_context)) {
      ADD_FAILURE() << "uncaught: " << jsc_exception_get_message(e);
      jsc_context_clear_exception(m_context);
    }
    nlohmann::json out = nullptr;
    if (value && !jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_json(value, 0);
      if (text) out = nlohmann::json::parse(text);
      g_free(text);
    }
    if (value) g_object_unref(value);
    return out;
  }

 private:
  JSCContext* m_context;
};

}  // namespace mirel::testing
