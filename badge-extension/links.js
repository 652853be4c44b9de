// Hands links from the app's pages to other sites to the worker, which has the
// default browser open them; the app window stays where it was. Only what the
// user has just asked for goes out (a click, a key, in the page's moment of
// user activation), so a page cannot push addresses out on its own.
(() => {
  const scope = typeof VELMORANT_SCOPE === "object" ? VELMORANT_SCOPE : null;
  if (scope === null || scope.links !== "browser") return;
  // A page of another site shown in the app (a sign-in) keeps its own links.
  if (!velmorantInScope(location.href, scope)) return;
  // Longer addresses stay in the app rather than be cut.
  const MAX_URL = 8192;

  const outside = (url) => /^https?:/i.test(url) && !velmorantInScope(url, scope);

  function handOut(url) {
    if (!navigator.userActivation.isActive || url.length > MAX_URL) return false;
    chrome.runtime.sendMessage({open: url}).catch(() => {});
    return true;
  }

  function linkOf(event) {
    for (const node of event.composedPath()) {
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement)
        return node.hasAttribute("href") && !node.hasAttribute("download") ? node : null;
    }
    return null;
  }

  // Last in the bubbling order: a page that handles the click itself (its
  // router, or its own window.open, seen below) has prevented the default.
  function onClick(event) {
    if (event.defaultPrevented) return;
    if (event.button !== (event.type === "auxclick" ? 1 : 0)) return;
    const link = linkOf(event);
    if (link && outside(link.href) && handOut(link.href)) event.preventDefault();
  }
  window.addEventListener("click", onClick);
  window.addEventListener("auxclick", onClick);

  // page_open.js, in the page's own world, asks here before window.open makes
  // a tab; a cancelled event tells it the address went out.
  document.addEventListener("velmorant-open", (event) => {
    const url = event.detail;
    if (typeof url === "string" && outside(url) && handOut(url)) event.preventDefault();
  });
})();
