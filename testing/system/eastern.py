"""The trading clock's calendar, as the tests compute it: US Eastern time,
boundaries at 17:00 New York time."""

import datetime
import zoneinfo

EASTERN = zoneinfo.ZoneInfo("America/New_York")


def next_daily_release(now):
    """The first 17:00 New York time after `now` (Unix seconds), in Unix seconds."""
    here = datetime.datetime.fromtimestamp(now, EASTERN)
    release = here.replace(hour=17, minute=0, second=0, microsecond=0)
    if here >= release:
        release = (here + datetime.timedelta(days=1)).replace(hour=17, minute=0, second=0, microsecond=0)
    return int(release.timestamp())


def format_et(moment):
    """`moment` (Unix seconds) as the service writes a release time: "Wed Dec 16 2026 5:00 PM ET"."""
    here = datetime.datetime.fromtimestamp(moment, EASTERN)
    return f"{here:%a %b %d %Y} {here.hour % 12 or 12}:{here:%M %p} ET"
