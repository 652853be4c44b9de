// Passes what the app's pages ask of the app's native host: titles from the
// title script (top frame), for the badge, and addresses of other sites from
// the links script, for the default browser. One port, so that the host sees
// them in order.
const HOST = "com.velmorant.badge";
// The host reads the count from the start of the title; no more is needed.
const MAX_TITLE = 600;
const MAX_URL = 8192;

try {
  importScripts("scope.js", "scope_rule.js");
} catch (e) {
  // A bundle without its scope keeps every link in the app.
}
const scope = typeof VELMORANT_SCOPE === "object" && VELMORANT_SCOPE.links === "browser"
    ? VELMORANT_SCOPE : null;

let port = null;

function hostPort() {
  if (port === null) {
    port = chrome.runtime.connectNative(HOST);
    port.onDisconnect.addListener(() => { port = null; });
  }
  return port;
}

function post(message) {
  try {
    hostPort().postMessage(message);
  } catch (e) {
    port = null;
  }
}

function leavesApp(url) {
  return scope !== null && typeof url === "string" && url.length <= MAX_URL &&
      /^https?:/i.test(url) && !velmorantInScope(url, scope);
}

chrome.runtime.onMessage.addListener((message, sender) => {
  if (sender.id !== chrome.runtime.id || typeof message !== "object" || message === null) return;
  if (typeof message.title === "string" && sender.frameId === 0) {
    post({title: message.title.slice(0, MAX_TITLE)});
  } else if (typeof message.open === "string" && scope !== null &&
             velmorantInScope(sender.url, scope) && leavesApp(message.open)) {
    post({open: message.open});
  }
});

// What the page scripts did not see (a link in a frame of another site, a
// tab opened some other way) still leaves: a new tab for another site, made
// from one of the app's tabs, goes to the default browser and is closed.
// Pop-ups stay, with their opener.
if (scope !== null) {
  chrome.webNavigation.onCreatedNavigationTarget.addListener(async (details) => {
    if (!leavesApp(details.url)) return;
    try {
      const source = await chrome.tabs.get(details.sourceTabId);
      const tab = await chrome.tabs.get(details.tabId);
      const win = await chrome.windows.get(tab.windowId);
      if (win.type === "popup" || (source.url && !velmorantInScope(source.url, scope))) return;
    } catch (e) {
      return;
    }
    post({open: details.url});
    chrome.tabs.remove(details.tabId).catch(() => {});
  });
}
