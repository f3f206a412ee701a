"""The demo trader's closed trades: eight sessions of Micro E-mini S&P futures on
account A7, on the weekdays before today, as the cloud's trade history holds
them. The fake cloud makes the journal, the insights, the monthly report and
the history import from them; the all-time figures below are theirs too. And
the day's losing trade, as the broker's fills show it once the demo's loss
command has run.

Most sessions pause after a loss; two go back in within minutes, one of them a
bad day that a daily loss limit and a trade cap would have ended early.
"""

import datetime

SYMBOL, CONTRACT = "MESH7", "Mar 2027"
DOLLARS_PER_POINT = 5
COMMISSION, FEES = 0.50, 0.74  # per contract, a round trip
OPEN_UTC = datetime.time(14, 30)  # 09:30 in New York
START_PRICE = 6050.0

# The day's losing trade: 5 contracts bought and sold a minute later 26 points lower.
LOSS = -650
LOSS_QUANTITY = 5
LOSS_ENTRY_PRICE = 6080.0
LOSS_CONTRACT_ID = 3_570_001

# Each session's trades: minutes after the open at entry, minutes held, side,
# contracts, points won or lost.
SESSIONS = [
    [(5, 12, "long", 2, 6), (40, 18, "short", 2, -4), (80, 10, "long", 2, 5)],
    [(3, 8, "long", 2, -5), (13, 6, "long", 3, -6), (60, 20, "short", 2, 8)],
    [(10, 15, "short", 2, 7), (45, 12, "long", 2, 3)],
    [(2, 5, "long", 2, -6), (9, 4, "long", 3, -7), (15, 6, "short", 4, -8), (24, 10, "short", 2, 4),
     (40, 5, "long", 3, -9), (47, 8, "long", 4, -10), (60, 6, "short", 2, 3), (75, 9, "long", 4, -11)],
    [(8, 14, "long", 1, 6), (50, 11, "short", 1, -3), (75, 16, "long", 1, 9)],
    [(5, 10, "long", 2, 5), (30, 9, "short", 2, -4), (52, 12, "long", 2, 6)],
    [(12, 20, "short", 2, 8), (55, 7, "long", 2, -5), (64, 9, "long", 2, -3), (100, 15, "short", 2, 7)],
    [(6, 13, "long", 2, 7), (40, 10, "long", 2, 4)],
]


def trading_days(count, today):
    """The `count` weekdays before `today`, oldest first."""
    days, day = [], today
    while len(days) < count:
        day -= datetime.timedelta(days=1)
        if day.weekday() < 5:
            days.append(day)
    return days[::-1]


def iso(moment):
    return moment.isoformat().replace("+00:00", "Z")


def closed_trades(account, today=None):
    """The sessions' trades as the journal's records, newest first."""
    today = today or datetime.datetime.now(datetime.timezone.utc).date()
    trades, price = [], START_PRICE
    for day, session in zip(trading_days(len(SESSIONS), today), SESSIONS):
        opened = datetime.datetime.combine(day, OPEN_UTC, datetime.timezone.utc)
        for entry_min, held_min, side, quantity, points in session:
            exit_price = price + (points if side == "long" else -points)
            gross = points * DOLLARS_PER_POINT * quantity
            cost = (COMMISSION + FEES) * quantity
            trades.append({
                "id": f"demo-{len(trades) + 1}", "symbol": SYMBOL, "contract": CONTRACT, "instrument": "Futures",
                "side": side, "quantity": quantity, "entryPrice": price, "exitPrice": exit_price,
                "entryTime": iso(opened + datetime.timedelta(minutes=entry_min)),
                "exitTime": iso(opened + datetime.timedelta(minutes=entry_min + held_min)),
                "netPnl": round(gross - cost, 2), "grossPnl": gross, "pnlInDollars": True,
                "holdSeconds": held_min * 60, "holdType": "Intraday", "commission": COMMISSION * quantity,
                "fees": round(FEES * quantity, 2), "account": account, "broker": "tradovate",
                "closeReason": "manual_exit", "violations": [],
            })
            price = exit_price
    return trades[::-1]


def all_time_figures(trades):
    """The community figures (/community/me) of these trades."""
    results = [trade["netPnl"] for trade in sorted(trades, key=lambda trade: trade["exitTime"])]
    wins = [result for result in results if result > 0]
    losses = [result for result in results if result < 0]
    streak = longest = 0
    for result in results:
        streak = streak + 1 if result < 0 else 0
        longest = max(longest, streak)
    return {
        "netPnl": round(sum(results), 2),
        "winRate": round(100 * len(wins) / len(results), 1),
        "totalTrades": len(results),
        "avgWin": round(sum(wins) / len(wins), 2),
        "avgLoss": round(sum(losses) / len(losses), 2),
        "maxConsecutiveLosses": longest,
    }


def loss_exit_price():
    return LOSS_ENTRY_PRICE + LOSS / (DOLLARS_PER_POINT * LOSS_QUANTITY)


def losing_fills(account_id, now=None):
    """The day's losing trade on the broker account `account_id`, as its fill
    list shows it: bought, then sold at `now` (by default the present), a
    minute later and lower by the points that lose LOSS over its contracts."""
    closed = (now or datetime.datetime.now(datetime.timezone.utc)).replace(microsecond=0)
    opened = closed - datetime.timedelta(minutes=1)
    fill = lambda number, at, action, price: {  # noqa: E731
        "id": number, "orderId": 100 + number, "accountId": account_id, "contractId": LOSS_CONTRACT_ID,
        "timestamp": iso(at), "action": action, "qty": LOSS_QUANTITY, "price": price}
    return [fill(1, opened, "Buy", LOSS_ENTRY_PRICE), fill(2, closed, "Sell", loss_exit_price())]
