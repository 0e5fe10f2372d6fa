#!/usr/bin/env python3
"""Prints, as one JSON list, the controls that the accessibility tree (AT-SPI)
shows for the application with the given process id: role, name and whether
it is pressed or checked. Only controls that are showing are listed. The
tree's headings follow, showing or not, each with its level."""
import json
import sys

import pyatspi

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_LINK, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_SLIDER, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_PASSWORD_TEXT,
}


def walk(node, out, depth=0):
    if node is None or depth > 80:
        return
    try:
        role = node.getRole()
        states = node.getState()
    except Exception:
        return
    if role == pyatspi.ROLE_HEADING:
        try:
            attributes = dict(a.split(':', 1) for a in node.getAttributes() if ':' in a)
        except Exception:
            attributes = {}
        out.append({'role': 'heading', 'name': node.name or '', 'level': int(attributes.get('level', '0') or 0)})
    if role in CONTROLS and states.contains(pyatspi.STATE_SHOWING):
        out.append({
            'role': node.getRoleName(),
            'name': node.name or '',
            'pressed': any(states.contains(s) for s in (pyatspi.STATE_PRESSED, pyatspi.STATE_CHECKED, pyatspi.STATE_SELECTED)),
            'states': [pyatspi.stateToString(s) for s in states.getStates()],
        })
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(min(count, 5000)):
        try:
            walk(node.getChildAtIndex(i), out, depth + 1)
        except Exception:
            pass


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    found = False
    for app in desktop:
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        found = True
        walk(app, out)
    if not found:
        sys.exit(f'no application with process id {pid} in the accessibility tree')
    json.dump(out, sys.stdout, ensure_ascii=False)


main()
