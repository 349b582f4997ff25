#pragma once
// A web view's permission requests: a page of a granted origin asks the user
// for a camera, microphone, screen or location in a dialog on its window;
// every other kind of request is decided here, none left to the engine.

#include "shell/windows/device_answers.hpp"
#include "shell/windows/window.hpp"

namespace taverix::shell {

struct Context;
class Dispatcher;

// Decides the requests of the web view of every window built from now on:
// the grant in `context` and `dispatcher`'s reading of origins say which
// pages may ask; `answers` are the user's answers for the process. What a
// document asked ends with it. All four outlive `windows`' windows.
void watch_permission_requests(WindowsRoom& windows, const Context& context,
                               const Dispatcher& dispatcher, DeviceAnswers& answers);

}  // namespace taverix::shell
