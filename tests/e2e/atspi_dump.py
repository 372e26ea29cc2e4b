#!/usr/bin/python3
"""Prints, as JSON, the accessible tree of the applications run by the given process ids,
as a screen reader sees it through the accessibility bus (role, name, text, states, screen
extents, children). Run by harness.py in its own process, so a stuck bus cannot hang a test.

    atspi_dump.py PID [PID...]   ->  [{"pid": PID, "role": "application", ..., "children": [...]}]
"""
import json
import sys

import pyatspi

MAX_NODES = 5000  # a runaway tree must not flood the test log


def describe(acc, budget):
    budget[0] -= 1
    node = {"role": acc.getRoleName(), "name": acc.name or "", "description": acc.description or ""}
    try:
        node["states"] = sorted(s.value_nick for s in acc.getState().getStates())
    except Exception:  # a widget that went away while being read
        node["states"] = []
    try:
        text = acc.queryText()
        node["text"] = text.getText(0, -1)
    except NotImplementedError:
        node["text"] = None
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        node["extents"] = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        node["extents"] = None
    children = []
    for index in range(acc.childCount):
        if budget[0] <= 0:
            break
        child = acc.getChildAtIndex(index)
        if child is not None:
            children.append(describe(child, budget))
    node["children"] = children
    return node


def main():
    pids = {int(arg) for arg in sys.argv[1:]}
    desktop = pyatspi.Registry.getDesktop(0)
    apps = []
    budget = [MAX_NODES]
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is None:
            continue
        try:
            pid = app.get_process_id()
        except Exception:
            continue
        if pid in pids:
            node = describe(app, budget)
            node["pid"] = pid
            apps.append(node)
    json.dump(apps, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
