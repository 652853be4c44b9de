"""The tool's refusals in the words a user of the window understands, with
what to do about them."""


def explain(error):
    from ..site import Unreachable  # loaded with the fetch, not at start
    text = str(error).rstrip(".")
    if isinstance(error.__cause__, Unreachable) or isinstance(error, Unreachable):
        return (f"Could not reach the site: {text}. "
                "Check the address and your internet connection, then try again.")
    if "already exists" in text:
        return (f"There is already an app for this: {text}. "
                "Open it from the list, or remove it first.")
    if "only an http or https site" in text:
        return "Enter a web address that starts with https:// or http://."
    if "is running" in text:
        return f"{text}. Close the app's windows, then try again."
    return f"{text[:1].upper()}{text[1:]}."
