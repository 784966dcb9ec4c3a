// The WebKit relay between the page-side bridge and the host. It runs in a script world of its
// own, in top-level documents only, so the host's message handler is out of reach of the page's
// scripts and of every subframe: the host can take the sender to be the window's top-level
// document.
(function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mirel;
  if (!handler) return;
  var doc = document;
  function answer(text) {
    doc.dispatchEvent(new CustomEvent('mirel:ipc-response', { detail: text }));
  }
  // Tells the page-side bridge that requests can flow, whichever of the two ran first.
  function announce() {
    doc.dispatchEvent(new CustomEvent('mirel:ipc-ready'));
  }
  doc.addEventListener('mirel:ipc-hello', announce);
  doc.addEventListener('mirel:ipc-request', function (event) {
    var body = event.detail;
    if (typeof body !== 'string') return;
    // The address travels with the request because the webview's own address moves to the next
    // page as soon as a navigation starts, while this document can still send. Page scripts
    // cannot change what this world reads of the document. One string, the address and a line
    // feed before the request text, is the cheapest message to carry; a serialized address never
    // holds a line feed.
    handler.postMessage(doc.URL + '\n' + body).then(
      function (reply) {
        if (typeof reply === 'string') answer(reply);
      },
      function () {}
    );
  });
  announce();
})();
