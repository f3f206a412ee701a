"""Reading the service's event log (events.db in its data folder)."""

import sqlite3


def events(data_dir, kind):
    """The details of the events of `kind`, oldest first; none while the log does not exist."""
    path = data_dir / "events.db"
    if not path.exists():
        return []
    with sqlite3.connect(path) as db:
        return [row[0] for row in db.execute("SELECT detail FROM events WHERE kind = ? ORDER BY id", (kind,))]
