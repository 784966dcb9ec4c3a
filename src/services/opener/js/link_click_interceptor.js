// Links meant for another window (target "_blank", or Ctrl/Shift held) go to the host's opener
// instead of navigating here; every other click proceeds as usual.
document.addEventListener('click', function (event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
  var anchor = null;
  for (var i = 0; i < path.length; i++) {
    var node = path[i];
    if (node && node.nodeName && String(node.nodeName).toUpperCase() === 'A') {
      anchor = node;
      break;
    }
  }
  if (!anchor || !anchor.href) return;
  if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
  var address;
  try {
    address = new URL(anchor.href);
  } catch (e) {
    return;
  }
  if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(address.protocol) === -1) return;
  event.preventDefault();
  var bridge = window.__MIREL_IPC__;
  if (bridge && typeof bridge.invoke === 'function') {
    bridge.invoke('plugin:opener|open_url', { url: anchor.href });
  }
});
