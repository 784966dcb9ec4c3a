// The page-side bridge: window.__MIREL_IPC__.invoke(identifier, args) → promise of the answer.
// Where the webview gives the document a channel of its own before any of the document's scripts
// runs (a function, window.__MIREL_HOST_CHANNEL__, taking the request text and a callback for its
// answer), the bridge takes that channel and removes it from the window: each answer then reaches
// only the callback of the request it answers, and nothing in the page can read or forge it.
// Otherwise requests go to a relay through DOM events on the document, and answers come back the
// same way. The webview does not promise an order between the scripts of two worlds, so requests
// made before such a relay has announced itself (the notification shim asks at document start)
// wait for it.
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

  function settle(text) {
    if (typeof text !== 'string') return;
    var answer;
    try {
      answer = parse(text);
    } catch (e) {
      return;
    }
    if (!answer || typeof answer.id !== 'number') return;
    var waiting = pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    if (answer.ok === true) waiting.resolve(answer.value);
    else waiting.reject(answer.error);
  }

  var channel = Object.getOwnPropertyDescriptor(window, '__MIREL_HOST_CHANNEL__');
  channel = channel && typeof channel.value === 'function' ? channel.value : null;
  var send;
  if (channel) {
    delete window.__MIREL_HOST_CHANNEL__;
    relayReady = true;
    send = function (body) {
      channel(body, settle);
    };
  } else {
    send = function (body) {
      dispatch.call(doc, new Custom('mirel:ipc-request', { detail: body }));
    };

    listen.call(doc, 'mirel:ipc-ready', function () {
      if (relayReady) return;
      relayReady = true;
      var queued = unsent;
      unsent = [];
      for (var i = 0; i < queued.length; i++) send(queued[i]);
    });

    listen.call(doc, 'mirel:ipc-response', function (event) {
      settle(event.detail);
    });
  }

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
  if (!channel) dispatch.call(doc, new Custom('mirel:ipc-hello'));

  Object.defineProperty(window, '__MIREL_IPC__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
