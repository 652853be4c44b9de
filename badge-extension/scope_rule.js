// Whether a URL belongs to the app: the same rule as the bundle tool's
// link_scope module, checked against one table of cases (tests/data/
// link_scope.json). `scope` is what scope.js holds: {home, scope, internal}.
//   - only http and https URLs belong to an app;
//   - the origin of the app's address (`home`);
//   - URLs that start with the site's manifest scope (`scope`, may be "");
//   - the user's patterns (`internal`): with "://", matched against the whole
//     URL without its fragment; without, against the host; "*" stands for
//     any run of characters, nothing else is special.
var velmorantInScope = (() => {
  const defaultPort = {"http:": "80", "https:": "443"};

  function parse(text) {
    try {
      const url = new URL(text);
      return url.protocol in defaultPort ? url : null;
    } catch (e) {
      return null;
    }
  }

  function origin(url) {
    return url.protocol + "//" + url.hostname + ":" + (url.port || defaultPort[url.protocol]);
  }

  function glob(pattern, text) {
    const parts = pattern.split("*");
    if (parts.length === 1) return pattern === text;
    const first = parts[0], last = parts[parts.length - 1];
    if (!text.startsWith(first) || text.length < first.length + last.length) return false;
    let at = first.length;
    for (const part of parts.slice(1, -1)) {
      const found = text.indexOf(part, at);
      if (found < 0) return false;
      at = found + part.length;
    }
    return text.length - last.length >= at && text.endsWith(last);
  }

  function host(url) {
    return url.hostname.replace(/^\[(.*)\]$/, "$1");
  }

  return (text, scope) => {
    const url = parse(text);
    if (url === null) return false;
    const home = parse(scope.home || "");
    if (home !== null && origin(home) === origin(url)) return true;
    url.hash = "";
    const whole = url.href;
    if (scope.scope && whole.startsWith(scope.scope)) return true;
    for (const pattern of scope.internal || []) {
      if (pattern.includes("://") ? glob(pattern, whole) : glob(pattern.toLowerCase(), host(url)))
        return true;
    }
    return false;
  };
})();
