"""The Velmorant window: makes, lists and removes the user's apps through the
same functions as the command line."""
