#!/usr/bin/env python3
"""An outside X client for the window tests, written on python-xlib.

  move XID X Y W H   ask for a new place and size of the window
  flood XID          send client messages of many kinds to the window
  ping XID           send _NET_WM_PING and print "pong" when it comes back
  delete XID         ask the window to close (WM_DELETE_WINDOW)
"""
import random
import sys
import time

from Xlib import X, display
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


def main():
    d = display.Display()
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
