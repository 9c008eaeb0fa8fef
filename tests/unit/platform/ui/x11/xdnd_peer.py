#!/usr/bin/env python3
"""Another program's side of drag and drop (XDND), written on python-xlib.

  target X Y W H SECS [ACTION]
      a window at X,Y (W x H) that takes drops: prints each message it gets,
      answers positions (accepting with ACTION, copy unless told; "refuse"
      accepts nothing), and on the drop reads every type it knows from the
      selection, prints them, answers finished and says so (with the time it
      took); then ends
  source X Y SECS [mute] TYPE=FILE...
      drags the contents of the files under those types to the point X,Y
      (the window there that takes drops), then drops where it was accepted;
      prints the answers it gets and what the target asked for ("mute":
      answers no request for the data)
"""
import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

KNOWN = ["text/plain;charset=utf-8", "UTF8_STRING", "text/html", "text/uri-list"]


def say(*words):
    print(*words, flush=True)


def send(d, win, mtype, data):
    ev = event.ClientMessage(window=win, client_type=mtype, data=(32, (list(data) + [0] * 5)[:5]))
    win.send_event(ev, event_mask=0, propagate=False)
    # A round trip, not a flush: a message flushed just before this program
    # ends is now and then lost.
    d.sync()


def name(d, atom):
    return d.get_atom_name(atom) if atom else "None"


def idle(d, until):
    # Sleeps until the server sends something (or the time is up), so that
    # each answer goes out as soon as its question came in.
    left = until - time.time()
    if left > 0:
        select.select([d.fileno()], [], [], left)


def read_selection(d, win, selection, target, deadline):
    prop = d.intern_atom("PEER_DROP")
    win.convert_selection(selection, target, prop, X.CurrentTime)
    d.flush()
    while time.time() < deadline:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.SelectionNotify and e.target == target:
                if e.property == X.NONE:
                    return None
                reply = win.get_full_property(prop, X.AnyPropertyType)
                win.delete_property(prop)
                return reply.value if reply else None
        idle(d, deadline)
    return None


def run_target(d, args):
    x, y, w, h, secs = (int(v) for v in args[:5])
    answer = args[5] if len(args) > 5 else "copy"
    root = d.screen().root
    win = root.create_window(x, y, w, h, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent,
                             override_redirect=True, background_pixel=d.screen().white_pixel,
                             event_mask=X.PropertyChangeMask)
    win.change_property(d.intern_atom("XdndAware"), Xatom.ATOM, 32, [5])
    win.set_wm_name("xdnd-peer-target")
    win.map()
    d.sync()
    say("ready", win.id)
    atoms = {n: d.intern_atom(n) for n in ("XdndEnter", "XdndPosition", "XdndLeave", "XdndDrop", "XdndStatus",
                                           "XdndFinished", "XdndSelection", "XdndTypeList", "XdndActionCopy",
                                           "XdndActionMove")}
    action = atoms["XdndActionMove"] if answer == "move" else atoms["XdndActionCopy"]
    source = None
    types = []
    deadline = time.time() + secs
    while time.time() < deadline:
        if not d.pending_events():
            idle(d, deadline)
            continue
        e = d.next_event()
        if e.type != X.ClientMessage:
            continue
        l = e.data[1]
        kind = name(d, e.client_type)
        if kind == "XdndEnter":
            source = d.create_resource_object("window", l[0])
            version = l[1] >> 24
            if l[1] & 1:
                prop = source.get_full_property(atoms["XdndTypeList"], Xatom.ATOM)
                types = list(prop.value) if prop else []
            else:
                types = [t for t in l[2:5] if t]
            say("enter version", version, "types", " ".join(name(d, t) for t in types))
        elif kind == "XdndPosition":
            px, py = (l[2] >> 16) & 0xFFFF, l[2] & 0xFFFF
            say("position", px - x, py - y, name(d, l[4]))
            accept = 0 if answer == "refuse" else 1
            send(d, source, atoms["XdndStatus"], [win.id, accept, 0, 0, action if accept else 0])
        elif kind == "XdndLeave":
            say("leave")
        elif kind == "XdndDrop":
            dropped = time.time()
            say("drop")
            for t in types:
                if name(d, t) not in KNOWN:
                    continue
                data = read_selection(d, win, atoms["XdndSelection"], t, time.time() + 3)
                if data is not None:
                    if isinstance(data, str):
                        data = data.encode("latin-1")
                    say("data", name(d, t), bytes(data).hex())
            send(d, source, atoms["XdndFinished"], [win.id, 1, action])
            say("finished", "%d ms after the drop" % ((time.time() - dropped) * 1000))
            return
    say("timeout")


def run_source(d, args):
    x, y, secs = (int(v) for v in args[:3])
    mute = len(args) > 3 and args[3] == "mute"
    offers = {}
    for item in args[4 if mute else 3:]:
        t, path = item.rsplit("=", 1)
        with open(path, "rb") as f:
            offers[d.intern_atom(t)] = f.read()
    root = d.screen().root
    win = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly)
    atoms = {n: d.intern_atom(n) for n in ("XdndAware", "XdndEnter", "XdndPosition", "XdndLeave", "XdndDrop",
                                           "XdndStatus", "XdndFinished", "XdndSelection", "XdndTypeList",
                                           "XdndActionCopy", "TARGETS")}
    win.set_selection_owner(atoms["XdndSelection"], X.CurrentTime)
    types = list(offers)
    win.change_property(atoms["XdndTypeList"], Xatom.ATOM, 32, types)
    d.sync()
    # The window under the point that takes drops.
    target = None
    cur = root
    for _ in range(16):
        child = cur.translate_coords(root, x, y).child
        if not child:
            break
        if child.get_full_property(atoms["XdndAware"], Xatom.ATOM):
            target = child
            break
        cur = child
    if target is None:
        say("no target")
        return
    say("target found")
    flags = (5 << 24) | (1 if len(types) > 3 else 0)
    send(d, target, atoms["XdndEnter"], [win.id, flags] + (types + [0, 0, 0])[:3])

    def wait_for(kinds, until):
        while time.time() < until:
            while d.pending_events():
                e = d.next_event()
                if e.type == X.SelectionRequest:
                    if mute:
                        say("ignored", name(d, e.target))
                    else:
                        answer(e)
                elif e.type == X.ClientMessage and name(d, e.client_type) in kinds:
                    return e
            idle(d, until)
        return None

    def answer(e):
        prop = e.property or e.target
        if e.target == atoms["TARGETS"]:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [atoms["TARGETS"]] + types)
        elif e.target in offers:
            e.requestor.change_property(prop, e.target, 8, offers[e.target])
        else:
            prop = X.NONE
        say("asked", name(d, e.target))
        ev = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
                                   property=prop)
        e.requestor.send_event(ev, event_mask=0, propagate=False)
        d.flush()

    deadline = time.time() + secs
    accepted = False
    for dx in (0, 2):
        send(d, target, atoms["XdndPosition"], [win.id, 0, ((x + dx) << 16) | y, X.CurrentTime, atoms["XdndActionCopy"]])
        e = wait_for(("XdndStatus",), deadline)
        if e is None:
            say("no status")
            return
        l = e.data[1]
        accepted = bool(l[1] & 1)
        say("status", int(accepted), name(d, l[4]))
    if not accepted:
        send(d, target, atoms["XdndLeave"], [win.id])
        say("left")
        return
    send(d, target, atoms["XdndDrop"], [win.id, 0, X.CurrentTime])
    e = wait_for(("XdndFinished",), deadline)
    if e is None:
        say("no finished")
        return
    l = e.data[1]
    say("finished", l[1] & 1, name(d, l[2]))


def main():
    d = display.Display()
    if sys.argv[1] == "target":
        run_target(d, sys.argv[2:])
    else:
        run_source(d, sys.argv[2:])


if __name__ == "__main__":
    main()
