"""The stand-in host's main loop: delivers host events to every registered
listener (players, the controller deleter) at a steady rate on the calling
thread, as the host engine's frame loop does."""

import time

import tavik


def run(until=None, timeout=10.0, rate=240.0, on_tick=None):
    """Pumps host events `rate` times a second until `until()` is true or
    `timeout` seconds have passed. `on_tick()`, when given, runs after each
    pump. Returns True when the condition was met, False on the time limit."""
    interval = 1.0 / rate
    deadline = time.monotonic() + timeout
    next_tick = time.monotonic()
    while True:
        tavik.pump()
        if on_tick is not None:
            on_tick()
        if until is not None and until():
            return True
        now = time.monotonic()
        if now >= deadline:
            return False
        next_tick += interval
        if next_tick > now:
            time.sleep(min(next_tick - now, deadline - now))
        else:
            next_tick = now  # late: do not try to catch up with a burst of pumps
