window.__MIREL_DESKTOP__ = true;
window.__mirelNotify = function (title, body) {
  try {
    var bridge = window.__MIREL_IPC__;
    var invoke = bridge && bridge.invoke;
    if (typeof invoke !== 'function') return;
    var options = { title: title == null ? 'mirel' : String(title) };
    if (body) options.body = String(body);
    invoke('plugin:notification|notify', { options: options });
    // Bounce the Dock (macOS) / flash the taskbar (Windows) when unfocused.
    // macOS ignores this while the app is already frontmost.
    invoke('plugin:window|request_user_attention', { label: 'main', value: { type: 'Critical' } });
  } catch (e) {}
};
