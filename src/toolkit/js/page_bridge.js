// The page-side bridge: window.__MIREL_IPC__.invoke(identifier, args) → promise of the answer.
// It owns no channel to the host: requests go to the relay in the bridge's own script world
// through DOM events on the document, and answers come back the same way. The webview does not
// promise an order between the scripts of two worlds, so requests made before the relay has
// announced itself (the notification shim asks at document start) wait for it.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__MIREL_IPC__')) return;
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var Promise_ = Promise;
  var pending = new Map();
  var nextId = 1;
  var relayReady = false;
  var unsent = [];

  function send(body) {
    dispatch.call(doc, new Custom('mirel:ipc-request', { detail: body }));
  }

  listen.call(doc, 'mirel:ipc-ready', function () {
    if (relayReady) return;
    relayReady = true;
    var queued = unsent;
    unsent = [];
    for (var i = 0; i < queued.length; i++) send(queued[i]);
  });

  listen.call(doc, 'mirel:ipc-response', function (event) {
    if (typeof event.detail !== 'string') return;
    var answer;
    try {
      answer = parse(event.detail);
    } catch (e) {
      return;
    }
    if (!answer || typeof answer.id !== 'number') return;
    var waiting = pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    if (answer.ok === true) waiting.resolve(answer.value);
    else waiting.reject(answer.error);
  });

  // Works as a plain function: it uses no receiver.
  function invoke(identifier, args) {
    return new Promise_(function (resolve, reject) {
      var id = nextId++;
      var body;
      try {
        body = stringify({ id: id, cmd: String(identifier), payload: args === undefined ? {} : args });
      } catch (e) {
        reject(e);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      if (relayReady) send(body);
      else unsent.push(body);
    });
  }

  // A relay that is already running answers this with its announcement.
  dispatch.call(doc, new Custom('mirel:ipc-hello'));

  Object.defineProperty(window, '__MIREL_IPC__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
