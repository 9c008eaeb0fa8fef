#!/usr/bin/env python3
"""An outside X client for the window tests, written on python-xlib.

  move XID X Y W H   ask for a new place and size of the window
  flood XID          send client messages of many kinds to the window
  ping XID           send _NET_WM_PING and print "pong" when it comes back
  delete XID         ask the window to close (WM_DELETE_WINDOW)
  owner              print the window that owns CLIPBOARD (0 for none)
  mute-owner SECS    own CLIPBOARD and answer nothing for SECS seconds
  stall-incr SECS    own CLIPBOARD, offer text, start INCR and send no step
  first-type TARGET  ask CLIPBOARD for TARGET and print the type of the answer
"""
import random
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event


def client_message(d, win, mtype, data, fmt=32):
    if fmt == 32:
        payload = (32, (list(data) + [0] * 5)[:5])
    elif fmt == 16:
        payload = (16, (list(data) + [0] * 10)[:10])
    else:
        payload = (8, bytes((list(data) + [0] * 20)[:20]))
    ev = event.ClientMessage(window=win, client_type=mtype, data=payload)
    win.send_event(ev, event_mask=0, propagate=False)


def own_clipboard(d):
    win = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly)
    clipboard = d.intern_atom("CLIPBOARD")
    win.set_selection_owner(clipboard, X.CurrentTime)
    d.sync()
    return win, clipboard


def selection_commands(d, cmd, args):
    if cmd == "owner":
        owner = d.get_selection_owner(d.intern_atom("CLIPBOARD"))
        print(owner.id if owner else 0)
    elif cmd == "mute-owner":
        own_clipboard(d)
        time.sleep(float(args[0]))
    elif cmd == "stall-incr":
        win, clipboard = own_clipboard(d)
        targets = d.intern_atom("TARGETS")
        utf8 = d.intern_atom("UTF8_STRING")
        incr = d.intern_atom("INCR")
        deadline = time.time() + float(args[0])
        while time.time() < deadline:
            while d.pending_events():
                e = d.next_event()
                if e.type != X.SelectionRequest:
                    continue
                prop = e.property
                if e.target == targets:
                    e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8])
                elif e.target == utf8:
                    e.requestor.change_property(prop, incr, 32, [1000000])
                else:
                    prop = X.NONE
                reply = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                              target=e.target, property=prop)
                e.requestor.send_event(reply)
                d.flush()
            time.sleep(0.01)
    elif cmd == "first-type":
        win = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly)
        prop = d.intern_atom("CORVANA_PROBE")
        win.convert_selection(d.intern_atom("CLIPBOARD"), d.intern_atom(args[0]), prop, X.CurrentTime)
        d.flush()
        deadline = time.time() + 5
        while time.time() < deadline:
            while d.pending_events():
                e = d.next_event()
                if e.type == X.SelectionNotify:
                    if e.property == X.NONE:
                        print("refused")
                        return True
                    reply = win.get_property(prop, X.AnyPropertyType, 0, 0)
                    print(d.get_atom_name(reply.property_type))
                    return True
            time.sleep(0.01)
        print("none")
    else:
        return False
    return True


def main():
    d = display.Display()
    if selection_commands(d, sys.argv[1], sys.argv[2:]):
        return
    cmd, xid = sys.argv[1], int(sys.argv[2], 0)
    win = d.create_resource_object("window", xid)
    if cmd == "move":
        x, y, w, h = (int(v) for v in sys.argv[3:7])
        win.configure(x=x, y=y, width=w, height=h)
        d.sync()
    elif cmd == "delete":
        protocols = d.intern_atom("WM_PROTOCOLS")
        client_message(d, win, protocols, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime])
        d.sync()
    elif cmd == "flood":
        rnd = random.Random(7)
        names = ["WM_PROTOCOLS", "_NET_WM_STATE", "_NET_ACTIVE_WINDOW", "_NET_CLOSE_WINDOW",
                 "_NET_MOVERESIZE_WINDOW", "WM_CHANGE_STATE", "XdndEnter", "XdndDrop",
                 "CORVANA_RUN", "_XEMBED"]
        types = [d.intern_atom(n) for n in names] + [0xA06, 0x1301, 0x5DD, 0x5DE, 0x1303]
        values = [0, 1, 0xA06, 0x1301, 0x10, 0x112, 0xF060, 0x7FFFFFFF, -1, id(d) & 0x7FFFFFFF]
        # WM_PROTOCOLS with every kind of atom but WM_DELETE_WINDOW.
        for name in ["WM_TAKE_FOCUS", "_NET_WM_SYNC_REQUEST", "CORVANA_RUN", "WM_SAVE_YOURSELF"]:
            client_message(d, win, types[0], [d.intern_atom(name), 0, 0xA06, 0x1301, 0])
        for i in range(400):
            mtype = rnd.choice(types)
            fmt = rnd.choice([8, 16, 32])
            data = [rnd.choice(values) & (0xFF if fmt == 8 else 0xFFFF if fmt == 16 else 0xFFFFFFFF)
                    for _ in range(20)]
            if fmt == 32:
                data = [v - (1 << 32) if v >= (1 << 31) else v for v in data]
            if fmt == 16:
                data = [v - (1 << 16) if v >= (1 << 15) else v for v in data]
            client_message(d, win, mtype, data, fmt)
        d.sync()
    elif cmd == "ping":
        root = d.screen().root
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        d.sync()
        protocols = d.intern_atom("WM_PROTOCOLS")
        ping = d.intern_atom("_NET_WM_PING")
        stamp = 4242
        client_message(d, win, protocols, [ping, stamp, xid, 0, 0])
        d.sync()
        deadline = time.time() + 5
        while time.time() < deadline:
            while d.pending_events():
                e = d.next_event()
                if e.type == X.ClientMessage and e.client_type == protocols:
                    fmt, data = e.data
                    if data[0] == ping and data[1] == stamp and data[2] == xid:
                        print("pong")
                        return
            time.sleep(0.01)
        print("none")
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
