// Passes titles from this extension's own content script (top frame) to the
// app's badge host, over one port so that the host sees them in order.
const HOST = "com.velmorant.badge";
// The host reads the count from the start of the title; no more is needed.
const MAX_TITLE = 600;

let port = null;

function hostPort() {
  if (port === null) {
    port = chrome.runtime.connectNative(HOST);
    port.onDisconnect.addListener(() => { port = null; });
  }
  return port;
}

chrome.runtime.onMessage.addListener((message, sender) => {
  if (sender.id !== chrome.runtime.id || sender.frameId !== 0) return;
  if (typeof message !== "object" || message === null || typeof message.title !== "string") return;
  try {
    hostPort().postMessage({title: message.title.slice(0, MAX_TITLE)});
  } catch (e) {
    port = null;
  }
});
