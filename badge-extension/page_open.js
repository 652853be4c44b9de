// Runs in the page's own world: window.open asking for a tab is shown to the
// extension's links.js first (through a cancellable event), which sends an
// address of another site to the default browser and cancels the event; the
// call then returns null, as a window opened without an opener does. A
// pop-up (window features beyond noopener and noreferrer) always opens here:
// sign-in windows report back to their opener and close.
(() => {
  const original = window.open;
  const sameWindow = new Set(["_self", "_parent", "_top"]);

  function asksForPopup(features) {
    if (features === undefined || features === null) return false;
    let popup = false;
    for (const token of String(features).toLowerCase().split(/[\s,]+/)) {
      const [name, value = "yes"] = token.split("=");
      if (name === "" || name === "noopener" || name === "noreferrer") continue;
      if (name === "popup") return !["0", "no", "false"].includes(value);
      popup = true;
    }
    return popup;
  }

  window.open = function open(url, target, features) {
    if (url !== undefined && url !== null && String(url) !== "" &&
        !sameWindow.has(String(target).toLowerCase()) && !asksForPopup(features)) {
      let href = null;
      try {
        href = new URL(String(url), document.baseURI).href;
      } catch (e) {
      }
      if (href !== null &&
          !document.dispatchEvent(new CustomEvent("velmorant-open", {detail: href, cancelable: true})))
        return null;
    }
    return original.apply(this, arguments);
  };
})();
