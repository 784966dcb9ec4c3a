window.__MIREL_DESKTOP__ = true;
window.__mirelNotify = function (title, body) {
  try {
    var bridge = window.__MIREL_IPC__;
    var invoke = bridge && bridge.invoke;
    if (typeof invoke !== 'function') return;
    var options = { title: title == null ? @MIREL_CONFIG_JS_PRODUCT_NAME@ : String(title) };
    if (body) options.body = String(body);
    invoke('plugin:notification|notify', { options: options });
    // Bounce the Dock (macOS) / flash the taskbar (Windows) when unfocused.
    // macOS ignores this while the app is already frontmost.
    invoke('plugin:window|request_user_attention', { label: @MIREL_CONFIG_JS_MAIN_WINDOW_LABEL@, value: { type: 'Critical' } });
  } catch (e) {}
};
