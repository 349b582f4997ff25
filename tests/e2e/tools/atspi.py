#!/usr/bin/python3
# Reads a program's accessible tree as a screen reader does: over AT-SPI on
# the accessibility bus of the current session bus, through Atspi (GObject
# introspection). Prints JSON.
#
#   atspi.py apps                  the applications on the bus: [{name, pid}]
#   atspi.py tree PID [--depth N]  the tree of the application of PID
#   atspi.py watch [EVENT...]      "ready", then one line per object that
#                                  gains the focus and per window or alert
#                                  shown, and per event of the kinds named
#                                  ("object:selection-changed", ...), as
#                                  long as it runs
#
# An object is {role, name, description, states, pid, keys?, attributes?,
# children?}: `keys` is each action's key binding ("mnemonic;path;accel"),
# `attributes` the object's attributes that are set; a watched event's line
# adds its `event` and `detail1` (the new value of a state, the index of a
# child added). The system Python is
# named in the first line: python3-gi installs for it alone.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def states(acc):
    state_set = acc.get_state_set()
    return sorted(Atspi.StateType(s).value_nick for s in state_set.get_states())


def describe(acc):
    out = {
        "role": acc.get_role_name(),
        "name": acc.get_name() or "",
        "description": acc.get_description() or "",
        "states": states(acc),
    }
    try:
        out["pid"] = acc.get_process_id()
    except GLib.Error:
        pass
    # A menu item out of use counts no action, but the toolkit still gives
    # its key binding at index 0: read that one in any case.
    try:
        if "Action" in acc.get_interfaces():
            out["keys"] = [acc.get_key_binding(i) or "" for i in range(max(acc.get_n_actions(), 1))]
    except GLib.Error:
        pass
    try:
        attributes = acc.get_attributes() or {}
    except GLib.Error:
        attributes = {}
    if attributes:
        out["attributes"] = dict(attributes)
    return out


def children(acc):
    try:
        count = acc.get_child_count()
    except GLib.Error:
        return []
    found = []
    for i in range(count):
        try:
            child = acc.get_child_at_index(i)
        except GLib.Error:
            child = None
        if child is not None:
            found.append(child)
    return found


def tree(acc, depth):
    node = describe(acc)
    if depth != 0:
        node["children"] = [tree(child, depth - 1) for child in children(acc)]
    return node


def applications():
    desktop = Atspi.get_desktop(0)
    return children(desktop)


def application_of(pid):
    for app in applications():
        try:
            if app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def watch(extra):
    def on_event(event):
        try:
            if event.type.startswith("object:state-changed:focused") and event.detail1 != 1:
                return
            line = {"event": event.type, "detail1": event.detail1, **describe(event.source)}
            print(json.dumps(line), flush=True)
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:state-changed:focused", "window:create", "window:activate", *extra):
        listener.register(kind)
    print("ready", flush=True)
    Atspi.event_main()


def main(argv):
    if Atspi.init() < 0:
        print("atspi: no accessibility bus", file=sys.stderr)
        return 1
    command = argv[1] if len(argv) > 1 else ""
    if command == "apps":
        found = []
        for app in applications():
            try:
                found.append({"name": app.get_name(), "pid": app.get_process_id()})
            except GLib.Error:
                continue
        print(json.dumps(found))
        return 0
    if command == "tree" and len(argv) >= 3:
        depth = int(argv[argv.index("--depth") + 1]) if "--depth" in argv else -1
        app = application_of(int(argv[2]))
        print(json.dumps(tree(app, depth) if app is not None else None))
        return 0
    if command == "watch":
        watch(argv[2:])
        return 0
    print(__doc__ if __doc__ else "usage: atspi.py apps|tree PID|watch", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
