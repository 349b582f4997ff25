// The command channel: __TAVERIX_INTERNALS__.invoke(command, args).
//
// A call is one POST to taverix-ipc://localhost/<command> whose body is the
// JSON of the arguments as a plain string, so it stays a CORS "simple"
// request with no preflight. The shell answers 2xx with the JSON of the
// result, or another status with the error text as the body. invoke returns
// a promise of the parsed result that rejects with an error text (a string).
//
// Everything the channel relies on is taken now, at document start, so a page
// that later replaces fetch, JSON or Promise neither sees nor breaks the calls.
(function () {
  "use strict";
  var internals = window.__TAVERIX_INTERNALS__;
  var fetch = window.fetch;
  var bind = Function.prototype.bind;
  var send = typeof fetch === "function" ? bind.call(fetch, window) : null;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var encode = encodeURIComponent;
  var toText = String;
  var ENDPOINT = "taverix-ipc://localhost/";

  function describe(error) {
    if (error && typeof error.message === "string" && error.message) return error.message;
    return toText(error);
  }

  // Needs no `this`: callers may hold it as a plain function.
  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      if (typeof command !== "string" || command === "") {
        var got = command === "" ? "an empty string" : typeof command;
        reject("invalid command: expected a non-empty string, got " + got);
        return;
      }
      var body;
      try {
        body = stringify(args === undefined ? {} : args);
      } catch (e) {
        reject("arguments of " + command + " cannot be sent: " + describe(e));
        return;
      }
      if (body === undefined) {
        reject("arguments of " + command + " cannot be sent: not representable as JSON");
        return;
      }
      if (send === null) {
        reject("command channel unavailable: this page has no fetch");
        return;
      }
      var request;
      try {
        request = send(ENDPOINT + encode(command), { method: "POST", body: body });
      } catch (e) {
        reject("command " + command + " could not be sent: " + describe(e));
        return;
      }
      request.then(
        function (response) {
          var ok = response.status >= 200 && response.status < 300;
          return response.text().then(function (text) {
            if (!ok) {
              reject(text !== "" ? text : "command " + command + " failed with status " + response.status);
              return;
            }
            var result;
            try {
              result = parse(text);
            } catch (e) {
              reject("invalid reply to " + command + ": " + describe(e));
              return;
            }
            resolve(result);
          });
        },
        function (error) {
          reject("command " + command + " could not be sent: " + describe(error));
        }
      ).then(undefined, function (error) {
        reject("reply to " + command + " could not be read: " + describe(error));
      });
    });
  }

  Object.defineProperty(internals, "invoke", { value: invoke, enumerable: true });
})();
