"""Waiting on conditions with generous deadlines: tests wait for what they look for, never
for a fixed time."""
import time


class Timeout(AssertionError):
    pass


def wait_for(check, timeout, what, interval=0.1):
    """Calls `check` until it gives something truthy and returns that; fails after `timeout`
    seconds naming `what`. Exceptions from `check` count as not yet."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = check()
            if value:
                return value
            last = value
        except Exception as e:  # noqa: BLE001 - the condition may not be checkable yet
            last = e
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what} (last: {last!r})")
        time.sleep(interval)
