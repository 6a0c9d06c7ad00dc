#!/usr/bin/env python3
"""A browser stand-in that speaks the DevTools pipe: NUL-ended JSON commands on descriptor 3,
replies and events on descriptor 4. It prints every page as a small fake PDF, but on the page
that holds TRIGGER it misbehaves as MODE says:

  dies    exits at once, with last words on stderr
  hangs   stops answering anything, its helper process still running
  stalls  answers, but the page never loads

Usage: pipe_browser.py MODE TRIGGER LOG_DIR [browser arguments...]. Each start appends the
stand-in's process id to LOG_DIR/browsers and its helper's to LOG_DIR/helpers."""

import base64
import json
import os
import subprocess
import sys
import time

mode, trigger, log_dir = sys.argv[1:4]
arguments = sys.argv[4:]
if "--remote-debugging-pipe" not in arguments:
    sys.exit("stand-in: started without its pipe")

helper = subprocess.Popen(["sleep", "300"])
with open(os.path.join(log_dir, "browsers"), "a") as log:
    log.write(f"{os.getpid()}\n")
with open(os.path.join(log_dir, "helpers"), "a") as log:
    log.write(f"{helper.pid}\n")

commands = os.fdopen(3, "rb", buffering=0)
replies = os.fdopen(4, "wb", buffering=0)


def send(message):
    replies.write(json.dumps(message).encode() + b"\0")


def messages():
    pending = b""
    while True:
        chunk = commands.read(65536)
        if not chunk:
            return
        pending += chunk
        while b"\0" in pending:
            message, pending = pending.split(b"\0", 1)
            yield json.loads(message)


pages = {}
for number, command in enumerate(messages()):
    method, params = command["method"], command.get("params", {})
    session = command.get("sessionId")
    result = {}
    if method == "Target.createTarget":
        result = {"targetId": f"target-{number}"}
    elif method == "Target.attachToTarget":
        result = {"sessionId": f"session-{number}"}
    elif method == "Page.navigate":
        with open(params["url"].removeprefix("file://"), encoding="utf-8") as page:
            misbehaves = trigger in page.read()
        if misbehaves and mode == "dies":
            sys.stderr.write("simulated crash\n")
            sys.stderr.flush()
            os._exit(3)
        if misbehaves and mode == "hangs":
            while True:
                time.sleep(60)
        send({"id": command["id"], "result": {"frameId": "frame"}, "sessionId": session})
        if not (misbehaves and mode == "stalls"):
            send({"method": "Page.loadEventFired", "params": {"timestamp": 1}, "sessionId": session})
        continue
    elif method == "Page.printToPDF":
        result = {"data": base64.b64encode(b"%PDF-1.4 stand-in\n").decode()}
    reply = {"id": command["id"], "result": result}
    if session:
        reply["sessionId"] = session
    send(reply)
