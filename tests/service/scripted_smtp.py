"""An SMTP server on loopback whose every answer is scripted: any code at any step, a stall
before an answer, or a connection dropped. It records what it took for delivery.

A script maps a step to the answers of its successive occurrences (the last one repeats):
"greeting", "EHLO", "MAIL", "RCPT <address>" (or "RCPT" for any address), "DATA", "." (the
answer to the whole message) and "QUIT". An answer is a reply line ("451 4.7.1 later"), or a
dict {"reply": line, "stall": seconds, "then": "reset"}: wait before answering, and after it
drop the connection at once (a TCP reset, so the client's next write fails).
"""
import asyncio
import socket
import struct
import threading

DEFAULTS = {"greeting": "220 scripted ESMTP", "EHLO": "250 scripted", "MAIL": "250 OK",
            "RCPT": "250 OK", "DATA": "354 go ahead", ".": "250 OK queued", "QUIT": "221 bye"}


class ScriptedSmtp:
    def __init__(self, script=None):
        self.script = {k: list(v) if isinstance(v, (list, tuple)) else [v]
                       for k, v in (script or {}).items()}
        self.used = {}
        self.deliveries = []  # (sender, [recipients], message bytes)
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.port = None

    def __enter__(self):
        self.thread.start()
        self.ready.wait(10)
        return self

    def __exit__(self, *exc):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)

    def _run(self):
        asyncio.set_event_loop(self.loop)
        server = self.loop.run_until_complete(
            asyncio.start_server(self._session, "127.0.0.1", 0))
        self.port = server.sockets[0].getsockname()[1]
        self.ready.set()
        self.loop.run_forever()

    def _answer(self, step):
        key = step if step in self.script else step.split(" ")[0]
        answers = self.script.get(key)
        if not answers:
            return {"reply": DEFAULTS[key]}
        n = self.used.get(key, 0)
        self.used[key] = n + 1
        a = answers[min(n, len(answers) - 1)]
        return a if isinstance(a, dict) else {"reply": a}

    async def _say(self, writer, step):
        """Answers `step`: the reply line, or None when the connection was dropped."""
        a = self._answer(step)
        await asyncio.sleep(a.get("stall", 0))
        writer.write(a["reply"].encode() + b"\r\n")
        await writer.drain()
        if a.get("then") == "reset":
            sock = writer.get_extra_info("socket")
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            writer.transport.abort()
            return None
        return a["reply"]

    async def _session(self, reader, writer):
        sender, rcpts = None, []
        try:
            if await self._say(writer, "greeting") is None:
                return
            while line := await reader.readline():
                verb = line.decode().strip()
                upper = verb.upper()
                if upper.startswith("EHLO") or upper.startswith("HELO"):
                    reply = await self._say(writer, "EHLO")
                elif upper.startswith("MAIL FROM:"):
                    sender, rcpts = verb[10:].split(">")[0].strip("<"), []
                    reply = await self._say(writer, "MAIL")
                elif upper.startswith("RCPT TO:"):
                    address = verb[8:].split(">")[0].strip("<")
                    reply = await self._say(writer, f"RCPT {address}")
                    if reply is not None and reply.startswith("2"):
                        rcpts.append(address)
                elif upper == "DATA":
                    reply = await self._say(writer, "DATA")
                    if reply is None or not reply.startswith("3"):
                        continue
                    data = b""
                    while (chunk := await reader.readline()) not in (b".\r\n", b""):
                        data += chunk
                    if not chunk:
                        return
                    reply = await self._say(writer, ".")
                    if reply is not None and reply.startswith("2"):
                        self.deliveries.append((sender, rcpts, data))
                elif upper == "QUIT":
                    await self._say(writer, "QUIT")
                    return
                else:
                    writer.write(b"502 not scripted\r\n")
                    reply = ""
                if reply is None:
                    return
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            if not writer.transport.is_closing():
                writer.close()
