// Links meant for another window (target "_blank", or Ctrl/Shift held) go to the host's opener
// instead of navigating here; every other click proceeds as usual.
(function () {
  // Taken before any page script runs, so a page cannot swap them for its own.
  var Anchor = window.HTMLAnchorElement;
  var URL_ = window.URL;
  var openable = { 'http:': true, 'https:': true, 'mailto:': true, 'tel:': true };

  function anchorOf(event) {
    if (typeof Anchor !== 'function') return null;
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof Anchor) return path[i];
    }
    return null;
  }

  function scheme(address) {
    try {
      return new URL_(address).protocol;
    } catch (e) {
      return '';
    }
  }

  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var anchor = anchorOf(event);
    if (!anchor || !anchor.href) return;
    if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    if (openable[scheme(anchor.href)] !== true) return;
    event.preventDefault();
    var bridge = window.__MIREL_IPC__;
    var invoke = bridge && bridge.invoke;
    if (typeof invoke === 'function') invoke('plugin:opener|open_url', { url: anchor.href });
  });
})();
