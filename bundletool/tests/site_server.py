"""Sites for the tests: an HTTP (or HTTPS) server on 127.0.0.1 in a thread,
answering from a table of paths and recording every path asked for; the
images and icon files those sites serve."""

import http.server
import io
import os
import socket
import ssl
import struct
import subprocess
import threading


class Answer:
    """What a path answers: a status, headers and a body, given whole or as
    `chunks` (an iterable, for bodies too large to hold)."""

    def __init__(self, body=b"", status=200, headers=None, chunks=None, length=None):
        self.body, self.status, self.chunks = body, status, chunks
        self.headers = dict(headers or {})
        if length is not None or chunks is None:
            self.headers.setdefault("Content-Length",
                                    str(length if length is not None else len(body)))

    @staticmethod
    def redirect(location, status=302):
        return Answer(status=status, headers={"Location": location})


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        site = self.server.site
        path = self.path.split("?", 1)[0]
        with site.lock:
            site.requests.append(self.path)
        answer = site.routes.get(path)
        if answer is None:
            answer = Answer(b"not here", status=404)
        self.send_response(answer.status)
        for key, value in answer.headers.items():
            self.send_header(key, value)
        if "Content-Length" not in answer.headers:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        try:
            self.wfile.write(answer.body)
            for chunk in answer.chunks or ():
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the tool stopped reading: what the test wants

    def log_message(self, *args):
        pass


class Site:
    """A served site; `routes` maps a path to an Answer or to bytes."""

    def __init__(self, routes=None, tls=None):
        self.routes = {}
        self.requests = []
        self.lock = threading.Lock()
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.server.daemon_threads = True
        self.server.site = self
        self.scheme = "http"
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
            self.scheme = "https"
        self.serve(routes or {})
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.02,),
                                       daemon=True)
        self.thread.start()

    def serve(self, routes):
        for path, answer in routes.items():
            self.routes[path] = answer if isinstance(answer, Answer) else Answer(answer)

    def url(self, path="/"):
        return f"{self.scheme}://127.0.0.1:{self.server.server_port}{path}"

    def asked(self, path):
        with self.lock:
            return any(r.split("?", 1)[0] == path for r in self.requests)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SilentServer:
    """Accepts connections and never answers."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self.socket.close()


def closed_port():
    """A port on 127.0.0.1 that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def self_signed_certificate(directory):
    cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


# --- images -------------------------------------------------------------------

def png(size, colour, ring=None):
    """A square PNG of one colour; with `ring`, its outer tenth in that colour."""
    from PIL import Image, ImageDraw
    img = Image.new("RGBA", (size, size), ring or colour)
    if ring:
        edge = size // 10
        ImageDraw.Draw(img).rectangle((edge, edge, size - edge - 1, size - edge - 1),
                                      fill=colour)
    out = io.BytesIO()
    img.save(out, format="PNG")
    return out.getvalue()


def ico(*pngs):
    """An ICO file holding the given PNGs, each as an entry of its own."""
    entries, images = [], []
    offset = 6 + 16 * len(pngs)
    for data in pngs:
        w, h = struct.unpack(">II", data[16:24])
        entries.append(struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32,
                                   len(data), offset))
        images.append(data)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(pngs)) + b"".join(entries) + b"".join(images)


def svg(colour, extra=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            f'viewBox="0 0 10 10" width="10" height="10">'
            f'<rect width="10" height="10" fill="{colour}"/>{extra}</svg>').encode()


def png_bomb(side=100000):
    """A valid PNG header declaring side x side pixels, with almost no data."""
    import zlib

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 1024)) + chunk(b"IEND", b""))


def page(title=None, head=""):
    t = f"<title>{title}</title>" if title is not None else ""
    return f"<!doctype html><html><head>{t}{head}</head><body>hello</body></html>".encode()
