// Hands every new title of the app's page to the worker. Woken by changes of
// the document's <title> only; the host parses the count.
(() => {
  let sent = null;
  const send = () => {
    const title = document.title;
    if (title === sent) return;
    sent = title;
    chrome.runtime.sendMessage({title}).catch(() => {});
  };
  const titleObserver = new MutationObserver(send);
  let watched = null;
  const watch = () => {
    const element = document.querySelector("head > title") || document.querySelector("title");
    if (element === watched) return;
    titleObserver.disconnect();
    watched = element;
    if (element) {
      titleObserver.observe(element, {childList: true, characterData: true, subtree: true});
      send();
    }
  };
  // The script starts before the parser reaches <title>, and a page may add or
  // replace its <title> later: follow the children of <html> and <head>.
  const structure = new MutationObserver(() => {
    follow();
    watch();
  });
  const follow = () => {
    for (const node of [document.documentElement, document.head])
      if (node) structure.observe(node, {childList: true});
  };
  structure.observe(document, {childList: true});
  follow();
  watch();
  // A page without any <title> has no count.
  document.addEventListener("DOMContentLoaded", send);
})();
