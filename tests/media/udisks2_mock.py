#!/usr/bin/python3
"""A small stand-in for the UDisks2 disk service, for tests on a private bus.

Usage: udisks2_mock.py MOUNT_BASE  (the bus is DBUS_SYSTEM_BUS_ADDRESS)

It serves org.freedesktop.UDisks2 with the ObjectManager, Block, Filesystem, Partition and Drive
interfaces the program uses, and a control object /org/plv/Mock (interface org.plv.Mock):
  Reset(json)      replace every drive by the drives described in json (a list) and forget calls
  AddDrive(json)   insert one drive (InterfacesAdded for each of its objects)
  RemoveDrive(s)   pull the drive with that kernel name (InterfacesRemoved)
  Fail(method, error_name, message, remove)  the next call of method fails; remove=True pulls its
                   drive first (a card removed during the call)
  Calls() -> json  every call to the service so far: {"method", "object", "options", "type"}
A drive: {"name": "sdb", "vendor", "model", "removable", "bus", "system", "readonly",
"canpoweroff", "ejectable", "size", "type"/"version"/"label" for a disk without partitions,
"parts": [{"name": "sdb1", "number", "type", "version", "label", "size", "mounts": [...]}]}.
Mount makes a real folder under MOUNT_BASE.
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "/org/freedesktop/UDisks2"
OM = "org.freedesktop.DBus.ObjectManager"
PROPS = "org.freedesktop.DBus.Properties"
BLOCK = "org.freedesktop.UDisks2.Block"
FS = "org.freedesktop.UDisks2.Filesystem"
PART = "org.freedesktop.UDisks2.Partition"
DRIVE = "org.freedesktop.UDisks2.Drive"

DBusGMainLoop(set_as_default=True)
BUS = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
MOUNT_BASE = sys.argv[1]

calls = []
faults = {}
objects = {}  # path -> (dbus object, {iface: props})


def plain(v):
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.Array, list)):
        return [plain(x) for x in v]
    if isinstance(v, (dbus.Dictionary, dict)):
        return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, (dbus.String, dbus.ObjectPath)):
        return str(v)
    if isinstance(v, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64)):
        return int(v)
    return v


def cstr(text):
    return dbus.ByteArray(text.encode() + b"\0")


def mounts_value(points):
    return dbus.Array([cstr(p) for p in points], signature="ay")


def block_props(entry, drive_path, readonly, system):
    props = {
        BLOCK: {
            "Device": cstr("/dev/" + entry["name"]),
            "Drive": dbus.ObjectPath(drive_path),
            "Size": dbus.UInt64(entry.get("size", 0)),
            "ReadOnly": dbus.Boolean(readonly),
            "HintSystem": dbus.Boolean(system),
            "IdUsage": dbus.String("filesystem" if entry.get("type") else ""),
            "IdType": dbus.String(entry.get("type", "")),
            "IdVersion": dbus.String(entry.get("version", "")),
            "IdLabel": dbus.String(entry.get("label", "")),
        }
    }
    if entry.get("type") in ("vfat", "ntfs", "exfat", "ext4"):
        props[FS] = {"MountPoints": mounts_value(entry.get("mounts", []))}
    return props


class Obj(dbus.service.Object):
    def __init__(self, path, props):
        super().__init__(BUS, path)
        self.path = path
        self.props = props
        self.name = path.rsplit("/", 1)[1]

    def record(self, method, options, **more):
        entry = {"method": method, "object": self.name, "options": plain(options)}
        entry.update(more)
        calls.append(entry)
        fault = faults.pop(method, None)
        if fault:
            if fault[2]:
                drive = str(self.props.get(BLOCK, {}).get("Drive", self.path)).rsplit("/", 1)[1]
                remove_drive(drive)
            raise dbus.exceptions.DBusException(fault[1], name=fault[0])

    def changed(self, iface):
        self.PropertiesChanged(iface, self.props[iface], [])

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, iface, changed, invalidated):
        pass

    @dbus.service.method(BLOCK, in_signature="sa{sv}")
    def Format(self, fstype, options):
        self.record("Format", options, type=str(fstype))
        args = [str(a) for a in options.get("mkfs-args", [])]
        block = self.props[BLOCK]
        block["IdUsage"] = dbus.String("filesystem")
        block["IdType"] = dbus.String(str(fstype))
        block["IdVersion"] = dbus.String("FAT32" if "32" in args else "FAT16")
        block["IdLabel"] = dbus.String(str(options.get("label", "")))
        self.props[FS] = {"MountPoints": mounts_value([])}
        self.changed(BLOCK)

    @dbus.service.method(FS, in_signature="a{sv}", out_signature="s")
    def Mount(self, options):
        self.record("Mount", options)
        point = os.path.join(MOUNT_BASE, self.name)
        os.makedirs(point, exist_ok=True)
        self.props[FS]["MountPoints"] = mounts_value([point])
        self.changed(FS)
        return point

    @dbus.service.method(FS, in_signature="a{sv}")
    def Unmount(self, options):
        self.record("Unmount", options)
        self.props[FS]["MountPoints"] = mounts_value([])
        self.changed(FS)

    @dbus.service.method(DRIVE, in_signature="a{sv}")
    def Eject(self, options):
        self.record("Eject", options)

    @dbus.service.method(DRIVE, in_signature="a{sv}")
    def PowerOff(self, options):
        self.record("PowerOff", options)
        remove_drive(self.name)


class Manager(dbus.service.Object):
    @dbus.service.method(OM, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return {
            dbus.ObjectPath(p): {i: dbus.Dictionary(v, signature="sv") for i, v in o[1].items()}
            for p, o in objects.items()
        }

    @dbus.service.signal(OM, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, ifaces):
        pass

    @dbus.service.signal(OM, signature="oas")
    def InterfacesRemoved(self, path, ifaces):
        pass


class Control(dbus.service.Object):
    @dbus.service.method("org.plv.Mock", in_signature="s")
    def Reset(self, text):
        for name in [p.rsplit("/", 1)[1] for p in objects if "/drives/" in p]:
            remove_drive(name)
        calls.clear()
        faults.clear()
        for entry in json.loads(text):
            add_drive(entry)

    @dbus.service.method("org.plv.Mock", in_signature="s")
    def AddDrive(self, text):
        add_drive(json.loads(text))

    @dbus.service.method("org.plv.Mock", in_signature="s")
    def RemoveDrive(self, name):
        remove_drive(str(name))

    @dbus.service.method("org.plv.Mock", in_signature="sssb")
    def Fail(self, method, name, message, remove):
        faults[str(method)] = (str(name), str(message), bool(remove))

    @dbus.service.method("org.plv.Mock", out_signature="s")
    def Calls(self):
        return json.dumps(calls)


manager = Manager(BUS, ROOT)
control = Control(BUS, "/org/plv/Mock")


def export(path, props):
    objects[path] = (Obj(path, props), props)
    manager.InterfacesAdded(
        dbus.ObjectPath(path), {i: dbus.Dictionary(v, signature="sv") for i, v in props.items()}
    )


def add_drive(entry):
    drive_path = ROOT + "/drives/" + entry["name"]
    export(
        drive_path,
        {
            DRIVE: {
                "Vendor": dbus.String(entry.get("vendor", "")),
                "Model": dbus.String(entry.get("model", "")),
                "Removable": dbus.Boolean(entry.get("removable", True)),
                "MediaRemovable": dbus.Boolean(entry.get("removable", True)),
                "MediaAvailable": dbus.Boolean(entry.get("media", True)),
                "ConnectionBus": dbus.String(entry.get("bus", "usb")),
                "CanPowerOff": dbus.Boolean(entry.get("canpoweroff", True)),
                "Ejectable": dbus.Boolean(entry.get("ejectable", True)),
                "Size": dbus.UInt64(entry.get("size", 0)),
            }
        },
    )
    readonly = entry.get("readonly", False)
    system = entry.get("system", False)
    disk = dict(entry)
    disk.pop("mounts", None) if entry.get("parts") else None
    export(ROOT + "/block_devices/" + entry["name"], block_props(disk, drive_path, readonly, system))
    for part in entry.get("parts", []):
        props = block_props(part, drive_path, readonly, system)
        props[PART] = {
            "Number": dbus.UInt32(part.get("number", 1)),
            "Table": dbus.ObjectPath(ROOT + "/block_devices/" + entry["name"]),
        }
        export(ROOT + "/block_devices/" + part["name"], props)


def remove_drive(name):
    drive_path = ROOT + "/drives/" + name
    doomed = [drive_path] + [
        p for p, o in objects.items() if str(o[1].get(BLOCK, {}).get("Drive", "")) == drive_path
    ]
    for path in doomed:
        if path not in objects:
            continue
        obj, props = objects.pop(path)
        obj.remove_from_connection()
        manager.InterfacesRemoved(dbus.ObjectPath(path), list(props.keys()))


BUS.request_name("org.freedesktop.UDisks2")
print("ready", flush=True)
GLib.MainLoop().run()
