// The relay between the page-side bridge and the host on WebView2. Requests leave through
// chrome.webview.postMessage, and the host takes the sender's address from the message itself,
// which no page script can change; answers come back as web messages to the top-level document.
// WebView2 runs this script in nested frames too: there it does nothing, so frames get no route.
(function () {
  'use strict';
  if (window !== window.top) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== 'function') return;
  var post = webview.postMessage.bind(webview);
  var doc = document;
  function announce() {
    doc.dispatchEvent(new CustomEvent('mirel:ipc-ready'));
  }
  doc.addEventListener('mirel:ipc-hello', announce);
  doc.addEventListener('mirel:ipc-request', function (event) {
    if (typeof event.detail === 'string') post(event.detail);
  });
  webview.addEventListener('message', function (event) {
    if (typeof event.data !== 'string') return;
    doc.dispatchEvent(new CustomEvent('mirel:ipc-response', { detail: event.data }));
  });
  announce();
})();
