// The shell's internal namespace, the first document-start script of every
// web view. The scripts after it hang their pieces on it; a page can neither
// replace nor delete it, and it does not show up when window is enumerated.
(function () {
  "use strict";
  var internals = {};
  // The page runs inside the app.
  Object.defineProperty(internals, "inApp", { value: true, enumerable: true });
  Object.defineProperty(window, "__TAVERIX_INTERNALS__", {
    value: internals,
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
