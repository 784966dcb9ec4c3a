// Stands in for the page's standard Notification object: notifications go to the desktop through
// the notification service, and the permission state mirrors what the service answers.
(function () {
  var Promise_ = Promise;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var state = 'default';
  // Set once the page has asked for permission itself: a later answer to the start-up question
  // must not overwrite what the page was told.
  var asked = false;

  // The bridge is looked up at each call, like every page script of the shell, so a document
  // without it simply gets no notifications.
  function invoke(identifier, args) {
    var bridge = window.__MIREL_IPC__;
    var fn = bridge && bridge.invoke;
    if (typeof fn !== 'function') return Promise_.reject(new Error('no desktop bridge'));
    return fn(identifier, args);
  }

  function stored(answer) {
    return answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
  }

  // A plain function, so it works with and without new; the object new returns carries nothing.
  function Notification(title, options) {
    var record = options !== null && (typeof options === 'object' || typeof options === 'function')
      ? options
      : {};
    record.title = title;
    freeze(record);
    invoke('plugin:notification|notify', { options: record });
  }

  Notification.requestPermission = function () {
    return invoke('plugin:notification|request_permission', {}).then(function (answer) {
      asked = true;
      state = stored(answer);
      return answer;
    });
  };

  defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () {
      return state;
    },
    set: function () {
      throw new Error('Readonly property');
    },
  });

  window.Notification = Notification;

  // At start the state is "default"; the service's answer replaces it: true is "granted", false
  // "denied". A refused or failed question also gives "denied", since a page whose requests the
  // host refuses cannot show notifications; any other answer leaves "default".
  invoke('plugin:notification|is_permission_granted', {}).then(
    function (granted) {
      if (asked) return;
      if (granted === true) state = 'granted';
      else if (granted === false) state = 'denied';
    },
    function () {
      if (!asked) state = 'denied';
    }
  );
})();
