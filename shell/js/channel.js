// The command channel: __TAVERIX_INTERNALS__.invoke(command, args).
//
// A call is one POST to taverix-ipc://localhost/<command> whose body is the
// JSON of the arguments as a plain string, so it stays a CORS "simple"
// request with no preflight. The shell answers 2xx with the JSON of the
// result, or another status with the error text as the body. invoke returns
// a promise of the parsed result that rejects with an error text (a string).
//
// Every call settles. The engine can lose a request or its reply on the way
// (its network process ending with loads in flight leaves their fetches
// pending for good), so each call carries this document's name for it
// ("?call=<token>.<number>&settled=<n>"), and while calls have waited over a
// second the channel asks the shell's call ledger about them, once a second.
// A call the shell still holds waits as long as it takes: no call is timed
// out. A call the shell answered, and still answered at the next question,
// asked after the previous reply arrived, had its reply lost: it is
// rejected ("reply to <command> was lost ..."). A call the shell never saw
// while it has seen later ones, twice in a row, was lost on the way there.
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
  var setTimer = window.setTimeout;
  var now = Date.now;
  var crypto = window.crypto;
  var randomValues =
    crypto && typeof crypto.getRandomValues === "function" ? bind.call(crypto.getRandomValues, crypto) : null;
  var random = Math.random;
  var ENDPOINT = "taverix-ipc://localhost/";
  var LEDGER = ENDPOINT + "-/calls";
  var ASK_AFTER_MS = 1000;

  // This document's name for its calls: 16 random hex digits.
  var token = "";
  var bytes = randomValues !== null ? randomValues(new Uint8Array(8)) : null;
  for (var b = 0; b < 8; b++) {
    var byte = bytes !== null ? bytes[b] : Math.floor(random() * 256);
    token += (byte < 16 ? "0" : "") + byte.toString(16);
  }
  var nextNumber = 1;
  // Calls not settled yet, by number (integer keys iterate in ascending order).
  var waiting = Object.create(null);
  var waitingCount = 0;
  var asking = false;
  // Ledger replies handled so far, and questions in flight.
  var repliesHandled = 0;
  var questionsInFlight = 0;

  function lowestWaiting() {
    for (var key in waiting) return +key;
    return nextNumber;
  }

  function nameQuery(number) {
    return "?call=" + token + "." + number + "&settled=" + lowestWaiting();
  }

  function watch() {
    if (asking || waitingCount === 0) return;
    asking = true;
    setTimer(ask, ASK_AFTER_MS);
  }

  function ask() {
    asking = false;
    var asked = [];
    var cutoff = now() - ASK_AFTER_MS;
    for (var key in waiting) if (waiting[key].sentAt <= cutoff) asked.push(+key);
    if (asked.length > 0 && questionsInFlight < 3) {
      var after = repliesHandled;
      questionsInFlight++;
      var question;
      try {
        question = send(LEDGER + nameQuery(asked[0]), { method: "POST", body: stringify(asked) });
      } catch (e) {
        question = null;
      }
      if (question === null) {
        questionsInFlight--;
      } else {
        question
          .then(function (response) {
            return response.status === 200 ? response.text() : null;
          })
          .then(
            function (text) {
              questionsInFlight--;
              var reply = null;
              try {
                reply = text !== null ? parse(text) : null;
              } catch (e) {
                reply = null;
              }
              if (reply !== null) heard(asked, reply, after);
            },
            function () {
              questionsInFlight--;
            }
          );
      }
    }
    watch();
  }

  // The ledger's reply to a question sent after `after` replies were handled.
  function heard(asked, reply, after) {
    repliesHandled++;
    var calls = reply && reply.calls;
    if (!calls || calls.length !== asked.length) return;
    for (var i = 0; i < asked.length; i++) {
      var call = waiting[asked[i]];
      if (!call) continue;
      var seen = calls[i];
      if (seen === "held") {
        call.mark = 0;
        continue;
      }
      var lostOnTheWay = seen === "unseen" && asked[i] < reply.highest;
      if (seen !== "answered" && !lostOnTheWay) continue;
      if (call.mark === 0 || call.seen !== seen) {
        call.mark = repliesHandled;
        call.seen = seen;
      } else if (after >= call.mark) {
        call.lost(
          seen === "answered"
            ? "reply to " + call.command + " was lost: the app answered, but the engine did not hand the reply to the page (the command ran)"
            : "command " + call.command + " was lost on its way to the app: the engine dropped it (the command did not run)"
        );
      }
    }
  }

  function describe(error) {
    if (error && typeof error.message === "string" && error.message) return error.message;
    return toText(error);
  }

  // Needs no `this`: callers may hold it as a plain function.
  function invoke(command, args) {
    return new PromiseCtor(function (settleResolve, settleReject) {
      var number = 0;
      function forget() {
        if (number !== 0 && waiting[number]) {
          delete waiting[number];
          waitingCount--;
        }
      }
      function resolve(value) {
        forget();
        settleResolve(value);
      }
      function reject(error) {
        forget();
        settleReject(error);
      }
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
        number = nextNumber++;
        waiting[number] = { command: command, sentAt: now(), mark: 0, seen: "", lost: reject };
        waitingCount++;
        var url = ENDPOINT + encode(command) + nameQuery(number);
        request = send(url, { method: "POST", body: body });
        watch();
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
