"""Enrolled kiosks in config.json as the configurator writes them: a salt and the SHA-256 of the
salt followed by the secret, never the secret."""
import hashlib
import json
import secrets
from pathlib import Path


def new_kiosk(nombre: str, fecha="2026-01-15"):
    """(the config.json entry, the secret of its enrollment link)."""
    secret, salt = secrets.token_hex(16), secrets.token_hex(16)
    digest = hashlib.sha256((salt + secret).encode()).hexdigest()
    return {"nombre": nombre, "fecha": fecha, "sal": salt, "hash": digest}, secret


def set_kiosks(folder: Path, entries) -> None:
    """Rewrites config.json with `entries` as its kiosks, the other keys kept."""
    path = folder / "config.json"
    config = json.loads(path.read_text())
    config["kioscos"] = list(entries)
    path.write_text(json.dumps(config, separators=(",", ":")))
