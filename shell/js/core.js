// The shell's core script: a registry of page callbacks that the native side
// can run by number (event listeners and the like).
//   transformCallback(fn, once) -> id; runCallback(id, payload); unregisterCallback(id)
(function () {
  "use strict";
  var internals = window.__TAVERIX_INTERNALS__;
  // Keyed by id; no prototype, so a page that patches Map or Object cannot
  // reach into it.
  var callbacks = Object.create(null);
  var nextId = 1;

  function transformCallback(fn, once) {
    if (typeof fn !== "function") throw new TypeError("transformCallback expects a function");
    var id = nextId++;
    callbacks[id] = { fn: fn, once: !!once };
    return id;
  }

  function unregisterCallback(id) {
    if (!(id in callbacks)) return false;
    delete callbacks[id];
    return true;
  }

  // Runs the callback registered under id; an unknown id does nothing.
  function runCallback(id, payload) {
    var entry = id in callbacks ? callbacks[id] : undefined;
    if (!entry) return false;
    if (entry.once) delete callbacks[id];
    entry.fn(payload);
    return true;
  }

  Object.defineProperty(internals, "transformCallback", { value: transformCallback, enumerable: true });
  Object.defineProperty(internals, "unregisterCallback", { value: unregisterCallback, enumerable: true });
  Object.defineProperty(internals, "runCallback", { value: runCallback, enumerable: true });
})();
