"""Making an app: every check first, then the bundle, built in a temporary
directory next to the target and renamed into place at the end, so a failure
leaves nothing half-built; then its record, autostart and menu entries."""

import os
import shutil
import sys
import tempfile

from .apps import installed_files, is_app_bundle, read_record, record_path, write_record
from .assembly import assemble, find_plugin, install
from .autostart import autostart_is_ours, check_autostart, set_autostart
from .badge import check_extension_paths, extension_enabled, install_badge_host, set_extension
from .config import REMOTE_CONTROL_NOTE, remote_control_enabled, resolve
from .desktop import (menu_entry_text, menu_files, refuse_foreign_menu_files,
                      register_url_handlers, remove_desktop_entries, write_menu_entry)
from .dock_host import check_dock_host, install_dock_host
from .errors import BadInput, fail
from .icons import icns_of, install_theme_icons, load_icon
from .names import (APP_SUFFIX, BADGE_HOST_PROGRAM, DOCKFACE, LAUNCHER, PLUGIN_BUNDLE,
                    executable_path)
from .paths import default_out_dir, make_velmorant_home
from .profile_dir import check_profile_dir
from .site import SiteError
from .site_app import site_for


def make_app(args):
    """Makes the app the command line describes; returns the exit status."""
    replaced = None
    try:
        site = site_for(args)
        name, config, browser = resolve(args, site)
        icon = load_icon(args.icon) if args.icon is not None else site.icon
        bin_dir = os.path.abspath(args.bin_dir)
        extension = extension_enabled(config)
        programs = (LAUNCHER, DOCKFACE) + ((BADGE_HOST_PROGRAM,) if extension else ())
        missing = [p for p in programs
                   if not os.access(os.path.join(bin_dir, p), os.X_OK)]
        if missing:
            raise BadInput(f"{', '.join(missing)} not found in {bin_dir}; build first "
                           "(cmake --preset default && cmake --build --preset default)")
        plugin = find_plugin(bin_dir)
        if plugin is None:
            raise BadInput(f"{PLUGIN_BUNDLE} not found next to {bin_dir}; build first")
        out_dir = os.path.abspath(args.out_dir) if args.out_dir else default_out_dir()
        if args.out_dir is not None and not os.path.isdir(out_dir):
            raise BadInput(f"output directory {out_dir!r} does not exist")
        target = os.path.join(out_dir, name + APP_SUFFIX)
        # A change (--change) replaces the app's own bundle, and only that.
        if os.path.lexists(target) and not args.force and target != args.replacing:
            raise BadInput(f"{target!r} already exists (use --force to replace it)")
        earlier = read_record(record_path(config["BUNDLE_ID"]))
        if earlier and earlier["bundle"] != target and \
                is_app_bundle(earlier["bundle"], config["BUNDLE_ID"]):
            if not args.force and earlier["bundle"] != args.replacing:
                raise BadInput(f"the app {config['BUNDLE_ID']} already exists at "
                               f"{earlier['bundle']!r} (use --force to replace it)")
            replaced = earlier["bundle"]
        profile_made = not check_profile_dir(config["PROFILE_DIR"], extension) or bool(
            earlier and earlier["profileDir"] == config["PROFILE_DIR"] and
            earlier.get("profileMade") is True)
        executable = executable_path(target, name)
        bundles = {target} | ({earlier["bundle"]} if earlier else set())
        set_extension(config, target, bundles)
        check_extension_paths(config)
        ours = installed_files(earlier) if earlier else []
        menu = menu_files(icon, config["BUNDLE_ID"]) if args.desktop_entry else []
        if args.desktop_entry:
            # Whatever the entries could not hold is refused before anything is made.
            menu_entry_text(target, executable, config)
            check_dock_host()
            if not args.force:
                refuse_foreign_menu_files(menu, bundles, ours)
        # Remade without --autostart or --no-autostart, an app keeps its choice.
        autostart = (args.autostart is not None if args.autostart is not None or
                     args.no_autostart is not None else
                     autostart_is_ours(config["BUNDLE_ID"], bundles))
        if autostart:
            check_autostart(config, executable, target, bundles, args.force)
        # What an earlier run installed stays listed while it is there.
        installed = menu + [p for p in ours if p not in menu and os.path.lexists(p)]
        if args.out_dir is None:
            make_velmorant_home()
            os.makedirs(out_dir, exist_ok=True)
    except BadInput as e:
        return fail(e)
    except SiteError as e:
        return fail(e, 1)
    except OSError as e:
        return fail(f"cannot make {args.out_dir or default_out_dir()!r}: {e}", 1)

    png = icon.data if icon.format == "PNG" else None
    work = None
    try:
        work = tempfile.mkdtemp(dir=out_dir, prefix=f".{name}{APP_SUFFIX}.")
        assemble(work, name, config, browser, icns_of(icon), png, bin_dir, plugin)
        os.chmod(work, 0o755)
        if extension:
            install_badge_host(target, config)
        install(work, target)
        write_record(target, config, args.desktop_entry, installed, profile_made, browser)
        if replaced:
            remove_desktop_entries(replaced)
            shutil.rmtree(replaced)
    except BaseException as e:
        if work:
            shutil.rmtree(work, ignore_errors=True)
        if isinstance(e, BadInput):
            return fail(e)
        if isinstance(e, OSError):
            return fail(f"cannot build {target!r}: {e}", 1)
        raise

    if remote_control_enabled(config):
        print(REMOTE_CONTROL_NOTE, file=sys.stderr)
    try:
        for bundle in bundles - {target}:
            set_autostart(bundle, executable, config, False)
        autostart_entry = set_autostart(target, executable, config, autostart)
    except OSError as e:
        return fail(f"bundle built, but its autostart entry could not be changed: {e}", 1)
    if args.desktop_entry:
        try:
            install_theme_icons(icon, config["BUNDLE_ID"])
            entry = write_menu_entry(target, executable, config)
            install_dock_host(bin_dir)
        except OSError as e:
            return fail(f"bundle built, but no desktop entry: {e}", 1)
        register_url_handlers(config)
        print(entry)
    if autostart:
        print(autostart_entry)
    print(target)
    return 0
