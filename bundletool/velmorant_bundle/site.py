"""Fetching from a site the tool does not trust: http and https only, TLS
verified, redirects followed by hand (at most MAX_REDIRECTS, never to another
scheme), every answer read up to a size limit, and all fetches of one run
within one time limit."""

import http.client
import socket
import ssl
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from .errors import PROG

SCHEMES = ("http", "https")
MAX_REDIRECTS = 10
REDIRECT_CODES = (301, 302, 303, 307, 308)
DEFAULT_TIMEOUT = 15.0
MAX_TIMEOUT = 86400  # finite: an infinite socket timeout overflows
CHUNK = 64 << 10
USER_AGENT = "Mozilla/5.0 (X11; Linux x86_64) velmorant"


class SiteError(Exception):
    """A fetch failed; the next source may do."""


class Unreachable(SiteError):
    """No answer at all: the host is unknown, refuses, or is offline."""


class TimedOut(Unreachable):
    pass


class BadCertificate(SiteError):
    pass


class Response:
    def __init__(self, url, data, content_type):
        self.url, self.data, self.content_type = url, data, content_type

    def charset(self):
        for part in self.content_type.split(";")[1:]:
            key, _, value = part.strip().partition("=")
            if key.lower() == "charset":
                return value.strip().strip('"') or None
        return None


def is_web_url(url):
    try:
        parts = urllib.parse.urlsplit(url)
        parts.port  # raises on a port out of range
    except ValueError:
        return False
    return parts.scheme.lower() in SCHEMES and bool(parts.hostname)


def host_of(url):
    return urllib.parse.urlsplit(url).hostname or url


def describe(reason, host):
    """A message for the reason urllib gives for a failed connection."""
    if isinstance(reason, ssl.SSLCertVerificationError):
        return BadCertificate(f"the certificate of {host} is not valid: "
                              f"{reason.verify_message or reason.reason}")
    if isinstance(reason, (socket.timeout, TimeoutError)):
        return None  # the caller knows the time limit
    if isinstance(reason, socket.gaierror):
        return Unreachable(f"cannot find the host {host} ({reason.strerror})")
    if isinstance(reason, ssl.SSLError):
        return SiteError(f"no secure connection to {host}: {reason.reason or reason}")
    if isinstance(reason, OSError):
        return Unreachable(f"cannot reach {host}: {reason.strerror or reason}")
    return Unreachable(f"cannot reach {host}: {reason}")


class Fetcher:
    """Fetches within one deadline, `timeout` seconds from its making."""

    def __init__(self, timeout=DEFAULT_TIMEOUT, progress=None):
        self.timeout = timeout
        self.deadline = time.monotonic() + timeout
        self.progress = sys.stderr.isatty() if progress is None else progress
        # No file, ftp or data handler, and no automatic redirects: urllib's
        # read the whole body of a redirect, however long.
        self.opener = urllib.request.OpenerDirector()
        for handler in (urllib.request.ProxyHandler(), urllib.request.HTTPHandler(),
                        urllib.request.HTTPSHandler(context=ssl.create_default_context())):
            self.opener.add_handler(handler)

    def remaining(self, url):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise self.timed_out(url)
        return left

    def timed_out(self, url):
        return TimedOut(f"no answer from {host_of(url)} within {self.timeout:g} s "
                        "(timed out; --timeout sets the limit)")

    def fetch(self, url, limit, what="page"):
        """The answer to a GET of `url`, its body at most `limit` bytes."""
        given = url
        for _ in range(MAX_REDIRECTS + 1):
            if not is_web_url(url):
                raise SiteError(f"{what} {url!r} is not an http or https address")
            if self.progress:
                print(f"{PROG}: fetching {what} {url}", file=sys.stderr)
            response = self.open(url)
            try:
                status = response.status
                if status in REDIRECT_CODES:
                    location = response.headers.get("Location")
                    if not location:
                        raise SiteError(f"{url}: redirect ({status}) without a Location")
                    url = urllib.parse.urljoin(url, location.strip())
                    continue
                if status != 200:
                    raise SiteError(f"{url}: the site answered {status} {response.reason}")
                encoding = response.headers.get("Content-Encoding", "identity").strip().lower()
                if encoding not in ("", "identity"):
                    raise SiteError(f"{url}: a compressed answer ({encoding}), "
                                    "though none was asked for")
                data = self.read(response, url, limit, what)
                return Response(url, data, response.headers.get("Content-Type", ""))
            finally:
                response.close()
        raise SiteError(f"{given}: more than {MAX_REDIRECTS} redirects")

    def open(self, url):
        """The response to the request, its headers read. Looking the host up
        heeds no socket timeout, so the opening runs in a thread of its own,
        left behind (a daemon) when the time is up."""
        result = {}

        def run():
            try:
                result["response"] = self.connect(url)
            except BaseException as e:
                result["error"] = e
        worker = threading.Thread(target=run, daemon=True)
        worker.start()
        worker.join(self.remaining(url))
        if worker.is_alive():
            raise self.timed_out(url)
        if "error" in result:
            raise result["error"]
        return result["response"]

    def connect(self, url):
        host = host_of(url)
        try:
            request = urllib.request.Request(url, headers={
                "Accept-Encoding": "identity", "User-Agent": USER_AGENT})
            return self.opener.open(request, timeout=self.remaining(url))
        except urllib.error.URLError as e:
            error = describe(e.reason, host)
            raise error if error else self.timed_out(url)
        except (socket.timeout, TimeoutError):
            raise self.timed_out(url)
        except ssl.SSLCertVerificationError as e:
            raise describe(e, host)
        except (http.client.HTTPException, ValueError) as e:
            raise SiteError(f"{url}: not an HTTP answer ({e.__class__.__name__})")
        except OSError as e:
            raise describe(e, host)

    def read(self, response, url, limit, what):
        """At most limit + 1 bytes, whatever Content-Length says, each
        receive bounded by the time left."""
        sock = getattr(getattr(response.fp, "raw", None), "_sock", None)
        chunks, size = [], 0
        try:
            while size <= limit and not response.isclosed():
                if sock is not None:
                    sock.settimeout(self.remaining(url))
                # One receive each: read() would wait for the whole chunk, a
                # byte at a time from a site that trickles.
                chunk = response.read1(min(CHUNK, limit + 1 - size))
                if not chunk:
                    break
                chunks.append(chunk)
                size += len(chunk)
        except (socket.timeout, TimeoutError):
            raise self.timed_out(url)
        except http.client.IncompleteRead:
            raise SiteError(f"{url}: the answer ended early")
        except (http.client.HTTPException, OSError, ValueError) as e:
            raise SiteError(f"{url}: reading the answer failed ({e})")
        if size > limit:
            raise SiteError(f"{what} {url} is larger than {limit >> 10} KiB: not read")
        if response.length:  # http.client takes an early end for the end
            raise SiteError(f"{url}: the answer ended early")
        return b"".join(chunks)
