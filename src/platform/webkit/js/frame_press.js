// Tells the host when a press of the user's lands in a nested frame, so that the press lends no
// activation to what follows it: WebKitGTK reports a frame's navigation as of no frame, with the
// user's gesture. Runs in an isolated world of its own in every frame, before the frame's scripts,
// so its listeners run first and no page script can reach its handler.
(function () {
  "use strict";
  if (window === window.top) return;
  var handler = window.webkit.messageHandlers["mirel-frame-press"];
  function pressed(event) {
    if (event.isTrusted) handler.postMessage("");
  }
  window.addEventListener("pointerdown", pressed, true);
  window.addEventListener("keydown", pressed, true);
})();
