"""A rule set written into rules.db before the service starts."""

import json
import sqlite3


def store_rules(data_dir, rules):
    data_dir.mkdir(parents=True, exist_ok=True)
    with sqlite3.connect(data_dir / "rules.db") as db:
        db.execute("CREATE TABLE rule_config (id INTEGER PRIMARY KEY CHECK (id = 1), json TEXT NOT NULL, owner TEXT)")
        db.execute("INSERT INTO rule_config (id, json, owner) VALUES (1, ?, NULL)", (json.dumps(rules),))
