#!/usr/bin/python3
"""A StatusNotifierWatcher and host of its own, on the session bus of
$DBUS_SESSION_BUS_ADDRESS, for the tray test. It owns
org.kde.StatusNotifierWatcher, takes items' registrations and reads the item
as a panel would. Commands come one a line on standard input, answers go one
a line to standard output:

  (at start)            ready
  (a registration)      registered <bus name>
  props <icon file>     props <Title>|<ToolTip title>|<Status>|<Category>|<ItemIsMenu>|<sizes>|<pixels>
                        (pixels: "same" when every size's pixels equal the icon
                        file's PNG image of that size, else what differs)
  activate X Y          called Activate
  context X Y           called ContextMenu
  secondary X Y         called SecondaryActivate
  gone                  gone (once the registered name has no owner)
  quit                  (ends)

Every wait has a deadline of 10 s; the peer ends by itself after 60 s."""

import struct
import sys
import zlib

from gi.repository import Gio, GLib

DEADLINE_MS = 10000
LIFETIME_S = 60

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""

loop = GLib.MainLoop()
bus = None
items = []


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def png_pixels(data):
    """ARGB words of a PNG image as our image script writes it (8-bit RGBA,
    filter 0 on every row), read without our code."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + width * 4
    words = []
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        assert row[0] == 0, "filter %d" % row[0]
        for x in range(width):
            r, g, b, a = row[1 + 4 * x:5 + 4 * x]
            words.append((a << 24) | (r << 16) | (g << 8) | b)
    return width, height, words


def icon_file_images(path):
    data = open(path, "rb").read()
    _, kind, count = struct.unpack("<HHH", data[:6])
    assert kind == 1
    images = {}
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        size, offset = struct.unpack("<II", entry[8:16])
        w, h, words = png_pixels(data[offset:offset + size])
        images[w] = words
    return images


def item_property(name, prop):
    reply = bus.call_sync(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)),
                          GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, DEADLINE_MS, None)
    return reply.unpack()[0]


def props(icon_path):
    name = items[-1]
    title = item_property(name, "Title")
    tooltip = item_property(name, "ToolTip")
    status = item_property(name, "Status")
    category = item_property(name, "Category")
    is_menu = item_property(name, "ItemIsMenu")
    pixmaps = item_property(name, "IconPixmap")
    expected = icon_file_images(icon_path)
    sizes = []
    differs = []
    for w, h, data in pixmaps:
        sizes.append(str(w))
        data = bytes(data)
        if w != h or len(data) != w * h * 4:
            differs.append("%dx%d:%d bytes" % (w, h, len(data)))
            continue
        words = list(struct.unpack(">%dI" % (w * h), data))  # network byte order ARGB
        want = expected.get(w)
        clear = lambda p: p if p >> 24 else 0  # a clear pixel's colour means nothing
        if want is None:
            differs.append("%d: not in the file" % w)
        elif [clear(p) for p in words] != [clear(p) for p in want]:
            bad = next(i for i in range(len(words)) if clear(words[i]) != clear(want[i]))
            differs.append("%d: pixel %d is %08x, file %08x" % (w, bad, words[bad], want[bad]))
    say("props %s|%s|%s|%s|%s|%s|%s" % (title, tooltip[2], status, category, is_menu, ",".join(sizes),
                                       "same" if not differs else ";".join(differs)))


def call_item(method, x, y):
    bus.call_sync(items[-1], "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                  GLib.Variant("(ii)", (x, y)), None, Gio.DBusCallFlags.NONE, DEADLINE_MS, None)
    say("called " + method)


def wait_gone():
    name = items[-1]
    end = GLib.get_monotonic_time() + DEADLINE_MS * 1000
    context = loop.get_context()
    while GLib.get_monotonic_time() < end:
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                              Gio.DBusCallFlags.NONE, DEADLINE_MS, None)
        if not reply.unpack()[0]:
            say("gone")
            return
        context.iteration(False)
        GLib.usleep(20000)
    say("still there")


def on_command(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    try:
        if not words:
            pass
        elif words[0] == "props":
            props(words[1])
        elif words[0] == "activate":
            call_item("Activate", int(words[1]), int(words[2]))
        elif words[0] == "context":
            call_item("ContextMenu", int(words[1]), int(words[2]))
        elif words[0] == "secondary":
            call_item("SecondaryActivate", int(words[1]), int(words[2]))
        elif words[0] == "gone":
            wait_gone()
        elif words[0] == "quit":
            loop.quit()
            return False
    except Exception as error:  # the test reads the reason
        say("error %s" % str(error).replace("\n", " "))
    return True


def on_method(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # A service given as a path names the sender's item at that path.
        items.append(sender if service.startswith("/") else service)
        say("registered " + service)
    invocation.return_value(None)


def on_get(connection, sender, path, interface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def main():
    global bus
    address = GLib.getenv("DBUS_SESSION_BUS_ADDRESS")
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_method, on_get, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, DEADLINE_MS, None)
    if reply.unpack()[0] != 1:
        say("error watcher name taken")
        return 1
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_command)
    GLib.timeout_add_seconds(LIFETIME_S, loop.quit)
    say("ready")
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
