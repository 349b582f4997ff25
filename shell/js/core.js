// The shell's core script: a registry of page callbacks that the native side
// can run by number (event listeners and the like).
//   transformCallback(fn, once) -> id; runCallback(id, payload); unregisterCallback(id)
//   runCallbacks([[id, payload], ...]): how the native side delivers events
(function () {
  "use strict";
  var internals = window.__TAVERIX_INTERNALS__;
  var setTimer = window.setTimeout;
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

  // Runs each [id, payload] in order. A callback that throws does not stop
  // the others; its error is rethrown on its own so the page still sees it.
  function runCallbacks(list) {
    for (var i = 0; i < list.length; i++) {
      try {
        runCallback(list[i][0], list[i][1]);
      } catch (error) {
        setTimer(function () {
          throw error;
        }, 0);
      }
    }
  }

  Object.defineProperty(internals, "runCallbacks", { value: runCallbacks, enumerable: true });
  Object.defineProperty(internals, "transformCallback", { value: transformCallback, enumerable: true });
  Object.defineProperty(internals, "unregisterCallback", { value: unregisterCallback, enumerable: true });
  Object.defineProperty(internals, "runCallback", { value: runCallback, enumerable: true });
})();
