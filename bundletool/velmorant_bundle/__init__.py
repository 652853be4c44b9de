"""The bundle tool: makes a Velmorant app (Name.app) from a launcher.json or a
URL and a name, an icon and a browser executable, puts it into the desktop's
menu, and lists and removes the apps made for this user. `cli.main` is the
entry point."""
