// Hands every new title of the app's page to the worker. Woken by changes of
// <title> only; the host parses the count.
(() => {
  let sent = null;
  const send = () => {
    const title = document.title;
    if (title === sent) return;
    sent = title;
    chrome.runtime.sendMessage({title}).catch(() => {});
  };
  let watched = null;
  const titleObserver = new MutationObserver(send);
  const watch = () => {
    const element = document.querySelector("title");
    if (element !== watched) {
      titleObserver.disconnect();
      watched = element;
      if (element) titleObserver.observe(element, {childList: true, characterData: true, subtree: true});
    }
    send();
  };
  // A <title> may be added or replaced after the document starts.
  new MutationObserver(watch).observe(document, {childList: true, subtree: true});
  watch();
})();
