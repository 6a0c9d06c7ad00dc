#!/usr/bin/env python3
"""A preview page asks the network for nothing, in real browsers: pages of both routes,
opened as the window opens them in Chromium and in Firefox ESR (with a profile used before,
as a user's is), and the PDFs of `export --pdf`. A local server counts every connection. The
stylesheet's own markup as a page, or printed without the browser's network flags, does
reach the server, so the counting is real. The print button still calls the browser's print,
and a click where it stands reaches it, whatever the page lays over it.

    page_isolation_test.py ORVANE_CLI CHROMIUM WITH_XSLT [FIREFOX]
"""
import fcntl
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

cli, chromium, with_xslt = sys.argv[1], sys.argv[2], sys.argv[3] in ("1", "ON", "TRUE")
firefox = sys.argv[4] if len(sys.argv) > 4 else "/usr/bin/firefox-esr"
if not os.path.exists(chromium):
    print(f"SKIP: {chromium} is not installed")
    sys.exit(0)

failures = []


class CountingServer:
    """Accepts connections on the loopback and records the request line of each."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            connection.settimeout(2)
            try:
                first = connection.recv(4096).split(b"\r\n", 1)[0].decode("latin-1")
                connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")
            except OSError:
                first = "(connection without a request)"
            connection.close()
            with self.lock:
                self.requests.append(first or "(connection without a request)")

    def take(self):
        with self.lock:
            taken, self.requests = self.requests, []
        return taken


server = CountingServer()
remote = f"http://127.0.0.1:{server.port}"

# Everything a page can use to reach a server without the user doing anything.
hostile_markup = f"""<html><head>
<meta http-equiv="refresh" content="1; url={remote}/refresh"/>
<meta http-equiv="&#x52;efresh" content="1; url={remote}/refresh-by-reference"/>
<link rel="preconnect" href="{remote}"/>
<link rel="icon dns-prefetch" href="{remote}/dns-prefetch"/>
<link rel="stylesheet" href="{remote}/stylesheet"/>
<link rel="prefetch" href="{remote}/prefetch"/>
<script src="{remote}/script"></script>
<style>@import url({remote}/import); body {{ background: url({remote}/background); }}
@font-face {{ font-family: f; src: url({remote}/font); }} p {{ font-family: f; }}</style>
</head><body><p>hostile</p>
<img src="{remote}/image"/>
<img src="missing.png" onerror="new Image().src='{remote}/handler'"/>
<script>fetch('{remote}/fetch');</script>
<iframe src="{remote}/frame"></iframe>
<object data="{remote}/object"></object>
<video poster="{remote}/poster" src="{remote}/video"></video>
<svg xmlns="http://www.w3.org/2000/svg"><image href="{remote}/svg-image" width="9" height="9"/></svg>
<img srcset="{remote}/srcset-1x 1x, {remote}/srcset-2x 2x" alt="s"/>
<img srcset="{remote}/srcset-w 100w" sizes="50vw" alt="w"/>
<picture><source srcset="{remote}/picture-source"/><img src="data:," alt="p"/></picture>
<img srcset="&#104;ttp://127.0.0.1:{server.port}/srcset-by-reference" alt="r"/>
<link rel="preload" as="image" imagesrcset="{remote}/imagesrcset" href="{remote}/preload"/>
<p style="background-image: url({remote}/style-attribute)">s</p>
<p style="background-image: \75 rl({remote}/style-escape)">e</p>
<p style="background-image: image-set('{remote}/image-set' 1x)">i</p>
<table background="{remote}/table-background"><tr><td>t</td></tr></table>
<xsl:comment> &lt;img title=' </xsl:comment><img src="{remote}/after-comment" alt="c"/><xsl:comment>'</xsl:comment>
<xsl:text disable-output-escaping="yes">&lt;img srcset="{remote}/unescaped-srcset 1x"&gt;</xsl:text>
<svg xmlns="http://www.w3.org/2000/svg"><style>&lt;img src="{remote}/svg-style"&gt;</style></svg>
</body></html>"""

work = tempfile.mkdtemp(prefix="page-isolation-")
os.environ["TMPDIR"] = work


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data.encode() if isinstance(data, str) else data)


def render(xml_path, name):
    page = f"{work}/pages/{name}.html"
    os.makedirs(os.path.dirname(page), exist_ok=True)
    subprocess.run([cli, "render", xml_path, "-o", page], check=True)
    with open(page, encoding="utf-8") as f:
        return page, f.read()


def browser_flags(profile):
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


class DevTools:
    """Chromium driven over --remote-debugging-pipe: JSON messages ended by NUL on fds 3/4."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(dir=work)
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        # Above 4, so that the moves onto 3 and 4 cannot overwrite each other. Python opens
        # every descriptor close-on-exec, so only these two reach the browser.
        ends = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser_read, from_browser_write)]
        for fd in (to_browser_read, from_browser_write):
            os.close(fd)

        def arrange():
            os.dup2(ends[0], 3)
            os.dup2(ends[1], 4)

        self.process = subprocess.Popen(
            [chromium, *browser_flags(self.profile), "--remote-debugging-pipe", "about:blank"],
            close_fds=False, preexec_fn=arrange, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for fd in ends:
            os.close(fd)
        self.pending = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        wanted = self.next_id
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            reply = self.receive()
            if reply.get("id") == wanted:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)
        raise RuntimeError(f"{method}: no answer")

    def receive(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def open(self, url):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.send("Page.enable", session=session)
        self.send("Page.navigate", {"url": url}, session=session)
        deadline = time.monotonic() + 30
        while not any(e.get("method") == "Page.loadEventFired" for e in self.events):
            if time.monotonic() > deadline:
                raise RuntimeError("the page did not load")
            self.events.append(self.receive())
        time.sleep(2)  # past the refresh's delay and every lazy load
        return session

    def evaluate(self, session, expression):
        # Evaluated by the debugger, which the page's policy does not bind; the click it makes
        # runs the button's own handler under the policy.
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session=session)
        return result["result"].get("value")

    def close(self):
        self.process.kill()
        self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)


def page_url(path):
    return "file://" + urllib.parse.quote(path)


stylesheet = ('<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
              '<xsl:output method="html"/><xsl:template match="/">' + hostile_markup +
              '</xsl:template></xsl:stylesheet>')
write(f"{work}/xslt/doc.xml", '<?xml-stylesheet type="text/xsl" href="view.xsl"?><r/>')
write(f"{work}/xslt/view.xsl", stylesheet)
# The text tree's title holds the file name unescaped, but a name cannot hold the "/" of
# "</title>", so markup in it stays text.
text_tree_name = f"<img src=http:\\\\127.0.0.1:{server.port}\\title-image>.xml"
write(f"{work}/tree/{text_tree_name}", "<r/>")

# A page that lays transparent links over all of it, the print button too, to the package's
# own page, whose script reaches the network; and styles aimed at the button itself.
cover_markup = f"""<html><head><style>
.print-button-container {{ z-index: 0 !important; bottom: -500px !important; }}
div, button {{ pointer-events: none !important; }}
</style></head><body><p>covered</p><img src="pipe.png" alt="a named pipe"/>
<a href="print.html" style="position:fixed;top:0;left:0;width:100%;height:100%;z-index:2147483647"> </a>
</body></html><a href="{remote}/late-cover" style="position:fixed;top:0;left:0;right:0;bottom:0;z-index:2147483647"> </a>"""
write(f"{work}/cover/doc.xml", '<?xml-stylesheet type="text/xsl" href="view.xsl"?><r/>')
write(f"{work}/cover/view.xsl", stylesheet.replace(hostile_markup, cover_markup))
write(f"{work}/cover/print.html", f"<script>fetch('{remote}/raw-print-page')</script>")
# A named pipe as an image would keep the page loading for ever.
os.mkfifo(f"{work}/cover/pipe.png")

# Each case: the document, and whether its page holds markup that would reach the server.
cases = {"text-tree page": (f"{work}/tree/{text_tree_name}", None)}
if with_xslt:
    cases["XSLT page"] = (f"{work}/xslt/doc.xml", hostile_markup)
    cases["XSLT page under a full-page link"] = (f"{work}/cover/doc.xml", None)

print_override = "window.print = () => { window.printed = (window.printed || 0) + 1; };"


def load(path):
    """Opens the page in a fresh Chromium and waits for everything it loads; returns what
    the print button did when clicked where it stands, and what stood there."""
    browser = DevTools()
    try:
        session = browser.open(page_url(path))
        box = browser.evaluate(session, print_override + "const r = document.querySelector("
                               "'.print-button').getBoundingClientRect();"
                               "[r.left + r.width / 2, r.top + r.height / 2]")
        if not box:
            return "no print button", None
        x, y = box
        under = browser.evaluate(session, f"const e = document.elementFromPoint({x}, {y});"
                                          "e ? e.closest('.print-button') !== null : false")
        for kind in ("mousePressed", "mouseReleased"):
            browser.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                      "button": "left", "clickCount": 1},
                         session=session)
        time.sleep(1)
        printed = browser.evaluate(session, "[window.printed || 0, location.href]")
        return printed, under
    finally:
        browser.close()


def firefox_profile():
    """A fresh profile with Firefox's own traffic turned off, so that the count is the page's,
    used once before the pages are opened in it: Firefox fetched srcset images past the
    policy only with a profile that had run before."""
    profile = tempfile.mkdtemp(dir=work)
    prefs = {
        "app.update.enabled": False, "app.update.auto": False, "app.normandy.enabled": False,
        "browser.safebrowsing.malware.enabled": False, "browser.safebrowsing.phishing.enabled": False,
        "browser.safebrowsing.downloads.enabled": False, "browser.safebrowsing.downloads.remote.enabled": False,
        "browser.startup.homepage_override.mstone": "ignore", "browser.newtabpage.enabled": False,
        "browser.region.update.enabled": False, "browser.search.update": False,
        "datareporting.healthreport.uploadEnabled": False, "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.enabled": False, "toolkit.telemetry.unified": False,
        "extensions.update.enabled": False, "extensions.getAddons.cache.enabled": False,
        "extensions.blocklist.enabled": False, "media.gmp-manager.updateEnabled": False,
        "network.captive-portal-service.enabled": False, "network.connectivity-service.enabled": False,
        "network.dns.disablePrefetch": True, "network.prefetch-next": False, "network.predictor.enabled": False,
        "network.trr.mode": 5, "security.OCSP.enabled": 0, "services.settings.server": "data:,",
        "geo.enabled": False, "browser.ping-centre.telemetry": False,
    }
    write(f"{profile}/user.js", "".join(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n"
                                        for k, v in prefs.items()))
    firefox_load(profile, "about:blank")
    return profile


def firefox_load(profile, url):
    """Opens the page in headless Firefox until it has loaded and drawn it."""
    shot = f"{profile}/shot.png"
    subprocess.run([firefox, "--headless", "--no-remote", "--profile", profile, "--screenshot",
                    shot, url], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


profile = firefox_profile() if os.path.exists(firefox) else None
if profile is None:
    print(f"SKIP: {firefox} is not installed, the pages are opened in Chromium only")

for name, (xml, hostile) in cases.items():
    page, text = render(xml, name)
    server.take()
    printed, under = load(page)
    if printed != [1, page_url(page)] or not under:
        failures.append(f"{name}: a click on the print button did not print ({printed}, the button "
                        f"{'is' if under else 'is not'} on top)")
    if requests := server.take():
        failures.append(f"{name}: the page reached the server in Chromium: {requests}")
    if profile:
        firefox_load(profile, page_url(page))
        if requests := server.take():
            failures.append(f"{name}: the page reached the server in Firefox: {requests}")
    if not hostile:
        continue
    # The control: the stylesheet's markup itself as a page.
    control = page[:-5] + "-control.html"
    write(control, hostile)
    load(control)
    if not server.take():
        failures.append(f"{name}: the control page reached nothing in Chromium, so the count proves nothing")
    if profile:
        firefox_load(profile, page_url(control))
        if not server.take():
            failures.append(f"{name}: the control page reached nothing in Firefox, so the count proves nothing")


# export --pdf: the page is printed by the browser it names. This one replaces the print copy
# with the hostile markup, without a policy, so only the browser's own flags keep the page off
# the network; the control also drops those flags. Both ways of printing: the kept browser,
# whose pipe the wrapper relays, rewriting the page each Page.navigate names, and a run per
# page, when the wrapper refuses the pipe.
def export_pdf(strip_network_flags, own_runs):
    name = f"{int(strip_network_flags)}{int(own_runs)}"
    wrapper = f"{work}/browser-{name}.py"
    write(wrapper, f"""#!{sys.executable}
import json, os, subprocess, sys, threading, urllib.parse
args = sys.argv[1:]
if {strip_network_flags}:
    args = [a for a in args if not a.startswith(("--proxy", "--host-resolver"))]
def make_hostile(url):
    copy = urllib.parse.unquote(url[len("file://"):])
    open(copy, "w", encoding="utf-8").write({hostile_markup!r})
if "--remote-debugging-pipe" not in args:
    make_hostile(args[-1])
    os.execv({chromium!r}, [{chromium!r}] + args)
if {own_runs}:
    sys.exit(1)
commands_read, commands = os.pipe()
replies, replies_write = os.pipe()
def as_pipe_ends():
    os.dup2(commands_read, 3)
    os.dup2(replies_write, 4)
browser = subprocess.Popen([{chromium!r}] + args, preexec_fn=as_pipe_ends, pass_fds=(3, 4))
os.close(commands_read)
os.close(replies_write)
def answer():
    while chunk := os.read(replies, 65536):
        os.write(4, chunk)
threading.Thread(target=answer, daemon=True).start()
pending = b""
while chunk := os.read(3, 65536):
    pending += chunk
    while b"\\0" in pending:
        message, pending = pending.split(b"\\0", 1)
        command = json.loads(message)
        if command["method"] == "Page.navigate":
            make_hostile(command["params"]["url"])
        os.write(commands, message + b"\\0")
browser.kill()
""")
    os.chmod(wrapper, 0o755)
    out = f"{work}/export-{name}"
    run = subprocess.run([cli, "export", f"{work}/xslt", out, "--pdf", f"--browser={wrapper}", "--jobs=1"],
                         capture_output=True, text=True)
    if not os.path.exists(f"{out}/doc.pdf"):
        failures.append(f"export --pdf wrote no PDF: {run.stderr}")
    if ("DevTools pipe" in run.stderr) != own_runs:
        failures.append(f"export --pdf printed the other way than asked: {run.stderr}")
    return server.take()


for own_runs in (False, True):
    way = "a run per page" if own_runs else "the kept browser"
    server.take()
    if requests := export_pdf(False, own_runs):
        failures.append(f"export --pdf, {way}: the browser reached the server: {requests}")
    if not export_pdf(True, own_runs):
        failures.append(f"export --pdf, {way}: the control without the network flags reached nothing")

shutil.rmtree(work, ignore_errors=True)
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
