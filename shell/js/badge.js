// The Badging API: navigator.setAppBadge(contents) and
// navigator.clearAppBadge(), shown on the app's launcher icon.
//
// In every frame, so that the API looks the same everywhere; only the main
// frame's document can set the badge. It asks the shell over the command
// channel, whose native side lets it through for the origins the access
// grant admits and refuses it for any other. A refusal, and any call from a
// frame, rejects with a NotAllowedError and shows nothing.
//
// setAppBadge(n) shows the count n (an integer 0..2^53-1; 0 clears it),
// setAppBadge() a flag without a count; clearAppBadge() clears either.
(function () {
  "use strict";
  var navigatorProto = window.Navigator && window.Navigator.prototype;
  if (!navigatorProto) return;
  var internals = window.top === window ? window.__TAVERIX_INTERNALS__ : undefined;
  var invoke = internals && internals.invoke;
  var PromiseCtor = Promise;
  var DOMExceptionCtor = DOMException;
  var TypeErrorCtor = TypeError;
  var toNumber = Number;
  var finite = Number.isFinite;
  var trunc = Math.trunc;
  var toText = String;
  var MAX = 9007199254740991; // 2^53 - 1

  function notAllowed(message) {
    return PromiseCtor.reject(new DOMExceptionCtor(message, "NotAllowedError"));
  }

  function send(count) {
    if (typeof invoke !== "function") {
      return notAllowed("The app badge can only be set by the main frame's document.");
    }
    return new PromiseCtor(function (resolve, reject) {
      invoke("shell:badge", { count: count }).then(
        function () {
          resolve(undefined);
        },
        function (error) {
          reject(new DOMExceptionCtor(toText(error), "NotAllowedError"));
        }
      );
    });
  }

  // WebIDL's optional [EnforceRange] unsigned long long: a number that is
  // not finite or lies outside 0..2^53-1 after truncation is a TypeError.
  function setAppBadge(contents) {
    if (contents === undefined) return send(null);
    var value;
    try {
      value = toNumber(contents);
    } catch (error) {
      return PromiseCtor.reject(error);
    }
    if (!finite(value)) {
      return PromiseCtor.reject(new TypeErrorCtor("The badge must be a finite number."));
    }
    value = trunc(value);
    if (value < 0 || value > MAX) {
      return PromiseCtor.reject(new TypeErrorCtor("The badge must be between 0 and " + MAX + "."));
    }
    return send(value);
  }

  function clearAppBadge() {
    return send(0);
  }

  // As the web platform defines its methods: writable, enumerable and
  // configurable members of Navigator.prototype.
  var methods = { setAppBadge: setAppBadge, clearAppBadge: clearAppBadge };
  for (var name in methods) {
    Object.defineProperty(navigatorProto, name, {
      value: methods[name],
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }
})();
