// Page side of the end-to-end harness: reports what the page sees and runs scripts the test sends.
(function () {
  "use strict";
  function report(kind, data) {
    var body = Object.assign({ kind: kind, href: location.href }, data || {});
    // text/plain keeps the request simple: no preflight, even from another origin's page.
    return fetch("/__report", { method: "POST", body: JSON.stringify(body), keepalive: true,
                                headers: { "Content-Type": "text/plain" } });
  }
  function globals() {
    return {
      desktop_type: typeof window.__MIREL_DESKTOP__,
      desktop: window.__MIREL_DESKTOP__ === true,
      notify_type: typeof window.__mirelNotify,
    };
  }
  window.__e2eReport = report;
  // What the page's own scripts see before the load event: the bridge must already be there.
  var early = globals();
  function describe(value) {
    try { return JSON.parse(JSON.stringify(value === undefined ? null : value)); }
    catch (e) { return String(value); }
  }
  async function run(command) {
    await fetch("/__ack?id=" + encodeURIComponent(command.id), { method: "POST" });
    try {
      var value = await (0, eval)(command.script);
      await report("eval", { id: command.id, ok: true, value: describe(value) });
    } catch (e) {
      await report("eval", { id: command.id, ok: false, error: String(e && e.message !== undefined ? e.message : e) });
    }
  }
  async function poll() {
    for (;;) {
      try {
        var response = await fetch("/__command", { cache: "no-store" });
        if (response.status === 200) run(await response.json());
      } catch (e) {
        await new Promise(function (r) { setTimeout(r, 500); });
      }
    }
  }
  window.addEventListener("load", function () {
    report("load", Object.assign({ title: document.title, referrer: document.referrer,
                                   early: early }, globals())).finally(poll);
  });
})();
