#!/usr/bin/env python3
"""Writes the committed seed corpora of fuzz/corpus/ from the test data and the shared real sync.

Seeds stay small: the real sync is cut to a few events of a few rooms. Hostile inputs (deep nesting, numbers
out of range, negative zero, lone surrogates, invalid UTF-8) go in fuzz/corpus/hostile, shared by every
target, and each target also gets one seed that carries them inside its own structure.
Run from the checkout: python3 fuzz/make-corpus.py
"""
import json
import os
import pathlib
import shutil

root = pathlib.Path(__file__).resolve().parent.parent
corpus = root / "fuzz" / "corpus"
data = root / "tests" / "data"
shared = pathlib.Path(os.environ.get("NB_SHARED_FIXTURES", root.parent / "shared" / "fixtures"))
if not shared.exists():
    shared = pathlib.Path("/work/shared/fixtures")


def write(target, name, content):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(content, str):
        content = content.encode()
    elif not isinstance(content, bytes):
        content = json.dumps(content, ensure_ascii=False, separators=(",", ":")).encode()
    (folder / name).write_bytes(content)


def load(path):
    return json.loads(pathlib.Path(path).read_text())


def nested(levels, inner="0"):
    return "[" * levels + inner + "]" * levels


# Fragments spliced as raw text into every target's own structure.
SURROGATE = '"\\ud800 \\udc00x"'
BAD_UTF8 = b'"\xff\xfe\xc3"'
DEEP_CONTENT = '{"a":' * 900 + "1" + "}" * 900

# ---- shared hostile inputs
write("hostile", "deep-arrays", nested(100000))
write("hostile", "deep-objects", '{"a":' * 5000 + "1" + "}" * 5000)
write("hostile", "numbers", "[1e400,-1e400,-0,-0.0,1e-400,1e308,9007199254740993,-9223372036854775809,0e99999]")
write("hostile", "surrogates", '{"\\udfff":"\\ud800","b":["\\udc00\\ud800","\\ud83d"]}')
write("hostile", "bad-utf8", b'{"\xff":"\xc0\xaf","b":"\xed\xa0\x80","c":"\xf4\x90\x80\x80"}')
# Keys and texts that spell out other objects' texts with the lengths the parser stores beside them, and
# small objects repeated with one byte changed: a reader that shares what it read must still read each.
CRAFTED = '{"body\\u0000\\u0002\\u0000\\u0000\\u0000hi\\u0000\\u0007\\u0000\\u0000\\u0000msgtype":"m.text"}'
PLAIN = '{"body":"hi","msgtype":"m.text"}'
write("hostile", "colliding-keys",
      '[' + CRAFTED + ',' + PLAIN + ',{"a\\u0000\\u0001\\u0000\\u0000\\u0000b\\u0000\\u0001\\u0000\\u0000\\u0000c":"d"},'
      '{"a":"b","c":"d"},{"a":"b\\u0000\\u0001\\u0000\\u0000\\u0000c","d":"e"},{"k\\u0000":"","k":"\\u0000"}]')
write("hostile", "repeated-objects",
      '[{"a":"1","b":"2","c":"3","d":"4"},{"a":"1","b":"2","c":"3","d":"5"},{"b":"2","a":"1","c":"3","d":"4"},'
      '{"a":"1","b":"2","c":"3","d":"4","e":"5"},{"a":"1","b":"2","c":"3"},{"a":"1","a":"2"},{"a":"2"}]')
write("hostile", "truncated", '{"rooms":{"join":{"!a:b":{"timeline":{"events":[{"type":"m.room.message","content":{"body":"\\u12')

# ---- sync replies: the test fixtures and a cut of the real sync
for name in ("sync-initial.json", "sync-limited.json"):
    write("syncresponse", name.removesuffix(".json"), (data / "matrix" / name).read_bytes())
real = load(shared / "matrix" / "real-initial-sync.json")
cut = {"next_batch": real["next_batch"], "rooms": {"join": {}}}
for room_id, room in list(real["rooms"]["join"].items())[:3]:
    small = {}
    for part in ("state", "timeline", "ephemeral", "account_data"):
        if part in room:
            small[part] = dict(room[part])
            if "events" in small[part]:
                small[part]["events"] = small[part]["events"][:6]
    if "unread_notifications" in room:
        small["unread_notifications"] = room["unread_notifications"]
    cut["rooms"]["join"][room_id] = small
write("syncresponse", "real-cut", cut)
write("syncresponse", "hostile",
      ('{"next_batch":' + SURROGATE + ',"rooms":{"join":{"!r:s":{"unread_notifications":{"notification_count":-0,'
       '"highlight_count":1e19},"timeline":{"limited":true,"prev_batch":"p","events":['
       '{"event_id":"$a","sender":"@x:s","type":"m.room.message","origin_server_ts":-0,"content":{"body":'
       + SURROGATE + ',"msgtype":"m.text","deep":' + DEEP_CONTENT + '}},'
       '{"event_id":"$b","sender":"@x:s","type":"m.room.message","origin_server_ts":1e308,"content":{"body":').encode()
      + BAD_UTF8 + b'}}]}}},"invite":{"!i:s":{"invite_state":{"events":[{"type":"m.room.member","state_key":"@me:srv",'
      b'"sender":"@x:s","content":{"membership":"invite"}}]}}},"leave":{"!l:s":{}}}}')
# One event nested deeper than a value may be, between two plain ones: it is dropped and the rest applies.
TOO_DEEP_CONTENT = '{"a":' * 1100 + "1" + "}" * 1100
write("syncresponse", "deep-event",
      '{"next_batch":"s2","rooms":{"join":{"!r:s":{"timeline":{"events":['
      '{"event_id":"$1","sender":"@x:s","type":"m.room.message","origin_server_ts":1,"content":{"body":"a","msgtype":"m.text"}},'
      '{"event_id":"$deep","sender":"@x:s","type":"m.room.message","origin_server_ts":2,"content":{"body":"b","deep":'
      + TOO_DEEP_CONTENT + '}},'
      '{"event_id":"$3","sender":"@x:s","type":"m.room.message","origin_server_ts":3,"content":{"body":"c","msgtype":"m.text"}}'
      ']}}}}}')

# A crafted content before another member's message, in the same room and in another; one event that holds a
# number beyond a double, and one nested too deep beside an integer beyond 64 bits: each of those is dropped
# alone and the rest applies.
def message(event_id, content, ts=1):
    return ('{"event_id":"' + event_id + '","sender":"@x:s","type":"m.room.message","origin_server_ts":' + str(ts)
            + ',"content":' + content + '}')


write("syncresponse", "crafted-keys",
      '{"next_batch":"s3","rooms":{"join":{"!a:s":{"timeline":{"events":[' + message("$c", CRAFTED) + ',' + message("$p", PLAIN)
      + ']}},"!b:s":{"timeline":{"events":[' + message("$q", PLAIN) + ']}}}}}')
write("syncresponse", "one-bad-event",
      '{"next_batch":"s4","rooms":{"join":{"!r:s":{"timeline":{"events":[' + message("$1", PLAIN)
      + ',' + message("$huge", '{"body":"x","n":1e400}') + ',' + message("$deep", TOO_DEEP_CONTENT)
      + ',' + message("$3", '{"body":"c","n":123456789012345678901234567890}') + ']}}}}}')

# ---- history pages: the conversation room's events as a page, with edits and redactions
room_events = load(data / "Conversation" / "room.json")
write("chatroomhistory", "room", {"chunk": list(reversed(room_events)), "end": "t2", "start": "t1"})
write("chatroomhistory", "last-page", {"chunk": room_events[:2], "start": "t1"})
write("chatroomhistory", "edits", {"chunk": [
    {"event_id": "$e2", "sender": "@a:srv", "type": "m.room.message", "origin_server_ts": 3,
     "content": {"body": "* b", "m.new_content": {"body": "b"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$o"}}},
    {"event_id": "$r", "sender": "@a:srv", "type": "m.room.redaction", "redacts": "$e1", "origin_server_ts": 2, "content": {}},
    {"event_id": "$e1", "sender": "@a:srv", "type": "m.room.message", "origin_server_ts": 1,
     "content": {"body": "* a", "m.new_content": {"body": "a"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$o"}}}],
    "end": "t2", "state": [{"type": "m.room.member", "state_key": "@a:srv", "sender": "@a:srv",
                            "content": {"membership": "join"}}]})
write("chatroomhistory", "crafted-keys",
      '{"end":"t2","chunk":[' + message("$c", CRAFTED) + ',' + message("$p", PLAIN) + ',' + message("$huge", '{"n":-1e400}')
      + '],"state":[' + message("$deep", TOO_DEEP_CONTENT) + ',' + message("$q", PLAIN) + ']}')
write("chatroomhistory", "hostile",
      ('{"end":' + SURROGATE + ',"chunk":[{"event_id":' + SURROGATE + ',"sender":"@x:s","type":"m.room.message",'
       '"origin_server_ts":-0,"content":{"body":"x","m.relates_to":{"rel_type":"m.replace","event_id":"$latest"},'
       '"m.new_content":' + DEEP_CONTENT + '}},{"event_id":"$n","type":"m.room.message","origin_server_ts":1e308,'
       '"content":{"body":').encode() + BAD_UTF8 + b'}}]}')

# ---- run contents: the feed's and the core's readers of one message content
tool_run = {"msgtype": "m.text", "body": "运行", "dir.iruzud.run": {"version": "1", "run_id": "r1", "status": "running", "blocks": [
    {"type": "thinking", "content": "Plan", "started_at": 100, "finished_at": 150},
    {"type": "card", "payload": {"tool_name": "Read-File", "tool_call_id": "t1",
                                 "arguments": "{\"path\": \"src/main.cpp\"}", "status": "running"}},
    {"type": "tool_call", "tool_call_id": "t2", "tool_name": "bash", "arguments": {"command": "make"},
     "status": "running", "started_at": 200},
    {"type": "tool_call", "tool_call_id": "t1", "status": "succeeded", "result": {"summary": "read"}},
    {"type": "tool_call", "tool_call_id": "t2", "status": "failed", "step_interval_ms": 420,
     "result": {"exit_code": 2, "error": {"message": "compile error"}}},
    {"type": "confirmation", "confirmation_id": "c1", "question": "继续？"},
    {"type": "error", "message": "模型超时"},
    {"type": "end", "payload": {"kind": "completed"}}]}}
final_run = {"msgtype": "m.text", "body": "完成", "dez.udizir.execution": {"status": "completed", "run_id": "r1"},
             "dir.iruzud.run": {"version": "1", "run_id": "r1", "blocks": [{"type": "text", "content": "完成"},
                                                                          {"type": "end", "kind": "failed"}]},
             "m.relates_to": {"m.in_reply_to": {"event_id": "$q"}, "rel_type": "m.thread", "event_id": "$root"}}
task_note = {"msgtype": "m.notice", "body": "> <@a:srv> 原文\n\n任务 [T-1](#workbench/tasks/T-1/collaboration?room=!r:srv)",
             "dez.udizir.task_artifact": {"task_id": "T-1", "path": "out/a.md"},
             "dez.udizir.coordination": {"kind": "assignment", "task_id": "T-1"}}
run_hostile = ('{"body":' + SURROGATE + ',"dir.iruzud.run":{"version":"1","run_id":' + SURROGATE + ',"blocks":['
               '{"type":"tool_call","tool_call_id":"a","started_at":-0,"finished_at":1e308,"arguments":"' + "[" * 2000 + '",'
               '"result":' + DEEP_CONTENT + '},{"type":"tool_call","tool_call_id":"a","status":"succeeded",'
               '"step_interval_ms":-1e308},{"type":"end","kind":').encode() + BAD_UTF8 + b'}]}}'
for target in ("runcontent", "toolactivity"):
    write(target, "tools", tool_run)
    write(target, "final", final_run)
    write(target, "task", task_note)
    write(target, "hostile", run_hostile)

# ---- agent requests: the conversation room's events (approvals, questions, executions)
write("agentrequests", "room", room_events)
write("agentrequests", "hostile",
      ('[{"event_id":"$a","sender":"@agent:srv","type":"m.room.message","origin_server_ts":-0,"content":{"body":'
       + SURROGATE + ',"dir.iruzud.approval":{"version":1,"status":"pending","runtime":' + SURROGATE + ','
       '"request_id":"r1","tool_name":"shell","parameters":' + DEEP_CONTENT + ',"expires_at":1e308}}},'
       '{"event_id":"$q","sender":"@agent:srv","type":"m.room.message","origin_server_ts":1e308,"content":{"body":"q",'
       '"dir.iruzud.run":{"version":"1","run_id":"rq","blocks":[{"type":"confirmation","confirmation_id":"c1",'
       '"question":').encode() + BAD_UTF8 + b',"options":[{"id":"","label":""},{"id":"","label":"x"}],'
       b'"response_deadline":-1e308}]}}}]')

# ---- controller records
for name in ("tasks.json", "snapshot.json", "workflow.json"):
    write("controllerrecords", name.removesuffix(".json"), (data / "work" / name).read_bytes())
write("controllerrecords", "teams", {"teams": [{"name": "t1", "teamName": "团队", "leaderName": "lead",
    "admin": {"name": "me", "matrixUserId": "@me:srv"}, "teamRoomID": "!t:srv", "leaderDMRoomID": "!d:srv",
    "workerNames": ["w1"], "humanMembers": ["bob", {"name": "amy", "matrixUserID": "@amy:srv"}],
    "members": [{"name": "lead", "role": "leader"}, {"name": "bob", "role": "human"}]}]})
write("controllerrecords", "hostile",
      ('{"teams":[{"name":' + SURROGATE + ',"humanMembers":[' + DEEP_CONTENT + ',{"name":"\\udfff"}]}],'
       '"complete":true,"tasks":[{"task_id":' + SURROGATE + ',"created_at":-0,"parent_task_id":"\\ud800"}],'
       '"task":{"id":"x","nodes":[{"id":"a","taskId":"a","dependsOn":["a","b"]},{"id":"b","taskId":"b",'
       '"dependsOn":["a"]}]},"project_id":').encode() + BAD_UTF8 + b',"title":"t","status":"s"}')

# ---- the room feed: the conversation room's events, a tool run with its edit, and the hostile room
write("roomfeed", "room", room_events)
write("roomfeed", "run", [
    {"event_id": "$u", "sender": "@me:srv", "type": "m.room.message", "origin_server_ts": 1,
     "content": {"msgtype": "m.text", "body": "@agent 跑测试"}},
    {"event_id": "$r", "sender": "@agent:srv", "type": "m.room.message", "origin_server_ts": 2,
     "content": dict(tool_run, **{"m.relates_to": {"m.in_reply_to": {"event_id": "$u"}}})},
    {"event_id": "$r2", "sender": "@agent:srv", "type": "m.room.message", "origin_server_ts": 9,
     "content": {"body": "* 完成", "m.new_content": final_run, "m.relates_to": {"rel_type": "m.replace", "event_id": "$r"}}},
    {"event_id": "$s", "sender": "@agent:srv", "type": "dez.udizir.group_control", "origin_server_ts": 10,
     "content": {"action": "stop", "run_id": "r1", "version": 1}},
    {"event_id": "$x", "sender": "@me:srv", "type": "m.room.redaction", "redacts": "$u", "origin_server_ts": 11, "content": {}}])
write("roomfeed", "hostile", (corpus / "agentrequests" / "hostile").read_bytes())

# ---- the stored session
account = {"id": "9a3e3b1c-8d1f-4c52-9a57-0f1b8c2d6e4f", "matrix": {"base": "https://matrix.example.org"},
           "controller": {"base": "https://ctl.example.org:8443/api"}, "accessToken": "syt_token",
           "userID": "@me:example.org",
           "dashboard": {"id": "1b4e28ba-2fa1-11d2-883f-0016d3cca427", "cookie": "c", "matrixToken": "m"}}
write("loginsession", "full", {"account": account, "cookie": "nb_dash_sess=abc"})
write("loginsession", "plain", {"account": dict(account, dashboard=None)})
# An item written before the cookie was kept holds the bare account.
write("loginsession", "bare-account", account)
write("loginsession", "hostile",
      ('{"cookie":' + SURROGATE + ',"account":{"id":"9a3e3b1c-8d1f-4c52-9a57-0f1b8c2d6e4f","matrix":{"base":'
       '"http://[::1]:-0/\\ud800"},"controller":{"base":"h:' + "/" * 3000 + '"},"accessToken":').encode() + BAD_UTF8
      + b',"userID":"@\\udc00:x","dashboard":{"id":"{9A3E3B1C-8D1F-4C52-9A57-0F1B8C2D6E4F}","cookie":"","matrixToken":1e400}}}')

# ---- the room-history cache: a snapshot of the conversation room, one cut short with an edit and a
# redaction, and the hostile one
def snapshot(room_id, events, **fields):
    return dict({"roomID": room_id, "latest": events[-1]["event_id"],
                 "events": {event["event_id"]: event for event in events}, "cursors": {}, "exhausted": False},
                **fields)


write("roomhistorycache", "room", snapshot("!room:srv", room_events, exhausted=True))
edited = [
    {"event_id": "$o", "sender": "@a:srv", "type": "m.room.message", "origin_server_ts": 1,
     "content": {"msgtype": "m.text", "body": "a"}},
    {"event_id": "$e", "sender": "@a:srv", "type": "m.room.message", "origin_server_ts": 2,
     "content": {"body": "* b", "m.new_content": {"body": "b"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$o"}}},
    {"event_id": "$gone", "sender": "@a:srv", "type": "m.room.message", "origin_server_ts": 3,
     "content": {"msgtype": "m.text", "body": "c"}},
    {"event_id": "$r", "sender": "@a:srv", "type": "m.room.redaction", "redacts": "$gone", "origin_server_ts": 4,
     "content": {}}]
write("roomhistorycache", "cut", snapshot("!room:srv", edited, cursors={"$o": "t1", "$gone": "t2"}, previous="t1",
                                          requiresDirectory=True))
write("roomhistorycache", "crafted-keys",
      '{"roomID":"!room:srv","latest":"$p","exhausted":true,"cursors":{},"events":{"$c":' + message("$c", CRAFTED)
      + ',"$p":' + message("$p", PLAIN, 2) + ',"$deep":' + message("$deep", TOO_DEEP_CONTENT) + '}}')
write("roomhistorycache", "hostile",
      ('{"roomID":' + SURROGATE + ',"latest":"$a","exhausted":false,"previous":"\\udc00","cursors":{"$a":' + SURROGATE
       + '},"events":{"$a":{"event_id":"$b","sender":"@x:s","type":"m.room.message","origin_server_ts":-0,'
       '"content":{"body":' + SURROGATE + ',"m.new_content":' + DEEP_CONTENT + ',"m.relates_to":{"rel_type":'
       '"m.replace","event_id":"$a"}}},"$n":{"event_id":"$n","type":"m.room.message","origin_server_ts":1e308,'
       '"content":{"body":').encode() + BAD_UTF8 + b'}}}}')

# ---- pictures: animated and still GIF, PNG and WebP, made here so that no image file is kept
import base64
import struct
import zlib


def gif(frames, delay_cs, loops):
    # 2 × 2 pictures with a two-colour table; each frame is one LZW block of the four pixels.
    head = b"GIF89a" + struct.pack("<HHBBB", 2, 2, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    if frames > 1:
        head += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loops) + b"\x00"
    body = b""
    for _ in range(frames):
        body += b"\x21\xf9\x04\x00" + struct.pack("<H", delay_cs) + b"\x00\x00"
        body += b"\x2c" + struct.pack("<HHHHB", 0, 0, 2, 2, 0) + b"\x02\x02\x44\x01\x00"
    return head + body + b"\x3b"


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\x80\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


LOSSLESS_PIXEL = base64.b64decode("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==")[12:]


def riff(chunks):
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WEBP" + chunks


def webp_chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + (b"\x00" if len(data) % 2 else b"")


def animated_webp(frames, duration_ms, loops):
    vp8x = webp_chunk(b"VP8X", b"\x02\x00\x00\x00" + (0).to_bytes(3, "little") * 2)
    anim = webp_chunk(b"ANIM", b"\x00\x00\x00\x00" + struct.pack("<H", loops))
    anmf = b""
    for _ in range(frames):
        anmf += webp_chunk(b"ANMF", (0).to_bytes(3, "little") * 4 + duration_ms.to_bytes(3, "little") + b"\x00"
                           + LOSSLESS_PIXEL)
    return riff(vp8x + anim + anmf)


for target in ("animationtiming", "portraitimage"):
    write(target, "gif-animated", gif(3, 10, 0))
    write(target, "gif-still", gif(1, 0, 0))
    write(target, "webp-animated", animated_webp(3, 100, 3))
    write(target, "webp-still", riff(LOSSLESS_PIXEL))
write("portraitimage", "png", png(4, 3))
write("portraitimage", "png-wide", png(300, 2))


import io
import zipfile


# ---- presentation packages: the generated shape the repair rewrites, one with its own master listed
# after the slides, and one that is no presentation
def package(parts, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, text in parts.items():
            info = zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0))
            info.compress_type = method
            archive.writestr(info, text)
    return buffer.getvalue()


REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
PML = "http://schemas.openxmlformats.org/presentationml/2006/main"
DML = "http://schemas.openxmlformats.org/drawingml/2006/main"


def generated_slide(text):
    return (f'<sld:sld xmlns:sld="{PML}" xmlns:a="{DML}" xmlns:r="{REL}" xmlns:a="{DML}"><sld:cSld><sld:spTree>'
            '<sld:nvGrpSpPr><sld:cNvPr id="1" name="Rect"/></sld:nvGrpSpPr><sld:sp><sld:nvSpPr>'
            '<sld:cNvPr id="12345678901" name="TextBox"/></sld:nvSpPr><sld:txBody><a:p><sld:r><a:rPr><a:b /></a:rPr>'
            f'<a:t>{text}</a:t></sld:r></a:p></sld:txBody></sld:sp></sld:spTree></sld:cSld></sld:sld>')


presentation_parts = {
    "[Content_Types].xml": '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"></Types>',
    "ppt/presentation.xml": f'<sld:presentation xmlns:sld="{PML}" xmlns:r="{REL}"><sld:sldIdLst>'
                            '<sld:sldId id="256" r:id="rIdS1"/><sld:sldId id="257" r:id="rIdS2"/></sld:sldIdLst></sld:presentation>',
    "ppt/_rels/presentation.xml.rels": f'<Relationships xmlns="{PKG}"><Relationship Id="rIdS1" Type="{REL}/slide" '
                                       'Target="slides/slide1.xml"/></Relationships>',
    "ppt/slideLayouts/slideLayout1.xml": f'<p:sldLayout xmlns:p="{PML}" type="blank"/>',
    "ppt/slideLayouts/_rels/slideLayout1.xml.rels": f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" '
                                                    f'Type="{REL}/theme" Target="../theme/theme1.xml"/></Relationships>',
    "ppt/theme/theme1.xml": f'<a:theme xmlns:a="{DML}"/>',
    "ppt/slides/slide1.xml": generated_slide("季度目标"),
    "ppt/slides/slide2.xml": generated_slide("Second"),
    "ppt/slides/_rels/slide2.xml.rels": f'<Relationships xmlns="{PKG}"></Relationships>',
}
write("presentationrepair", "generated.pptx", package(presentation_parts))
own_master = dict(presentation_parts)
own_master["ppt/presentation.xml"] = own_master["ppt/presentation.xml"].replace(
    "</sld:sldIdLst>", '</sld:sldIdLst><sld:sldMasterIdLst><sld:sldMasterId id="7" r:id="rIdM"/></sld:sldMasterIdLst>')
own_master["ppt/_rels/presentation.xml.rels"] = own_master["ppt/_rels/presentation.xml.rels"].replace(
    "</Relationships>", f'<Relationship Id="rIdM" Type="{REL}/slideMaster" Target="slideMasters/slideMaster1.xml"/></Relationships>')
own_master["ppt/slideMasters/slideMaster1.xml"] = f'<p:sldMaster xmlns:p="{PML}"/>'
own_master["ppt/slideMasters/_rels/slideMaster1.xml.rels"] = (f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" '
                                                              'Target="../slideLayouts/slideLayout1.xml"/></Relationships>')
write("presentationrepair", "own-master.pptx", package(own_master, zipfile.ZIP_STORED))
write("presentationrepair", "document.docx", package({"[Content_Types].xml": "<Types/>", "word/document.xml": "<w:document/>"}))
