// Passes titles from this extension's own content script, top frame only, to
// the app's badge host.
const HOST = "com.velmorant.badge";

chrome.runtime.onMessage.addListener((message, sender) => {
  if (sender.id !== chrome.runtime.id || sender.frameId !== 0) return;
  if (typeof message !== "object" || message === null || typeof message.title !== "string") return;
  chrome.runtime.sendNativeMessage(HOST, {title: message.title.slice(0, 600)}).catch(() => {});
});
