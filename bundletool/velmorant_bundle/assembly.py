"""Making the bundle directory: the launcher's copy, launcher.json, the icon,
the inner browser app with its wrapper, the app's extension (badge, links) and the Dock
plug-in; then moving the finished bundle into place.

A bundle carries its own copy of the launcher: the launcher finds its bundle
from its own executable (through /proc/self/exe when started by bare name),
so it must lie inside the bundle; after a package upgrade, `--update` (run by
the Dock host at the session's start) brings that copy up to date. dockface is a link to the runtime's,
which finds its library beside the link's target, so those apps run the
upgraded dockface, whose command line does not change. The Dock plug-in is
copied because each app's copy carries the app's identity."""

import os
import plistlib
import shutil
import tempfile

from .badge import assemble_badge, extension_enabled
from .browser import browser_wrapper
from .config import config_bytes
from .files import copy_program, link_program, write_file
from .names import (APP_SUFFIX, CONFIG_FILE, DOCKFACE, ICNS_FILE, LAUNCHER, PLUGIN_BUNDLE,
                    PLUGIN_SUFFIX, PNG_FILE, contents_dir, executable_path, resources_dir)

INFO_PLIST = "Info.plist"


def plist_bytes(d):
    return plistlib.dumps(d, fmt=plistlib.FMT_XML)


def find_plugin(bin_dir):
    """The plug-in bundle that the build leaves next to build/bin."""
    for candidate in (os.path.join(os.path.dirname(bin_dir), PLUGIN_BUNDLE),
                      os.path.join(bin_dir, PLUGIN_BUNDLE)):
        if os.path.isfile(os.path.join(contents_dir(candidate), INFO_PLIST)):
            return candidate
    return None


def assemble(work, name, config, browser, icns, png, bin_dir, plugin):
    contents = contents_dir(work)
    resources = resources_dir(work)
    copy_program(os.path.join(bin_dir, LAUNCHER), executable_path(work, name))
    link_program(os.path.join(bin_dir, DOCKFACE), os.path.join(resources, DOCKFACE))
    write_file(os.path.join(resources, CONFIG_FILE), config_bytes(config))
    write_file(os.path.join(resources, ICNS_FILE), icns)
    if png is not None:
        write_file(os.path.join(resources, PNG_FILE), png)
    if extension_enabled(config):
        assemble_badge(resources, config, bin_dir)

    inner = os.path.join(resources, config["APP_NAME"] + APP_SUFFIX)
    os.makedirs(resources_dir(inner))
    write_file(os.path.join(contents_dir(inner), INFO_PLIST), plist_bytes({
        "CFBundleName": config["APP_NAME"],
        "CFBundleDisplayName": config["APP_NAME"],
        "CFBundleIdentifier": config["BUNDLE_ID"] + ".browser",
        "CFBundleExecutable": config["CHROME_BINARY_NAME"],
        "CFBundlePackageType": "APPL",
    }))
    write_file(executable_path(inner, config["CHROME_BINARY_NAME"]),
               browser_wrapper(browser, config["BUNDLE_ID"]).encode("utf-8"), 0o755)

    info = {
        "CFBundleName": name,
        "CFBundleDisplayName": config["APP_NAME"],
        "CFBundleIdentifier": config["BUNDLE_ID"],
        "CFBundleExecutable": name,
        "CFBundleIconFile": ICNS_FILE,
        "CFBundlePackageType": "APPL",
    }
    if plugin:
        plugin_dir = os.path.join(contents, "PlugIns", PLUGIN_BUNDLE)
        shutil.copytree(plugin, plugin_dir, symlinks=True)
        plist_path = os.path.join(contents_dir(plugin_dir), INFO_PLIST)
        with open(plist_path, "rb") as f:
            plugin_info = plistlib.load(f)
        plugin_info["CFBundleIdentifier"] = config["BUNDLE_ID"] + PLUGIN_SUFFIX
        write_file(plist_path, plist_bytes(plugin_info))
        info["NSDockTilePlugIn"] = PLUGIN_BUNDLE
    write_file(os.path.join(contents, INFO_PLIST), plist_bytes(info))


def install(work, target):
    """Moves the finished bundle into place; an older bundle goes only after."""
    old = None
    if os.path.lexists(target):
        old = tempfile.mkdtemp(dir=os.path.dirname(target), prefix=".old-")
        os.rename(target, os.path.join(old, "bundle"))
    try:
        os.rename(work, target)
    except OSError:
        if old:
            os.rename(os.path.join(old, "bundle"), target)
            os.rmdir(old)
        raise
    if old:
        shutil.rmtree(old, ignore_errors=True)
