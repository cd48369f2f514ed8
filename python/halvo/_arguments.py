"""Arguments checked before anything is sent, refused in the caller's own terms."""

import math
import operator
from typing import Tuple, Union

INT32 = (-(2**31), 2**31 - 1)
UINT32 = (0, 2**32 - 1)


def in_range(name: str, value: int, bounds: Tuple[int, int]) -> int:
    """An integer within bounds; TypeError for what is no integer, and for a bool, which is
    more likely a slip (``Device(True)`` for ``Device(sim=True)``) than the number 1."""
    if isinstance(value, bool):
        raise TypeError(f"{name} is an int, not bool")
    try:
        value = operator.index(value)
    except TypeError:
        hint = f" (convert the text first: int({value!r}))" if isinstance(value, str) else ""
        raise TypeError(f"{name} is an int, not {type(value).__name__}{hint}") from None
    if not bounds[0] <= value <= bounds[1]:
        raise ValueError(f"{name}: {value} is out of range ({bounds[0]} to {bounds[1]})")
    return value


def flag(name: str, value: bool) -> bool:
    """A yes or no that must be a bool: anything else (``"no"``, 0) is refused rather than
    taken for its truth value."""
    if not isinstance(value, bool):
        raise TypeError(f"{name} is a bool, not {type(value).__name__}")
    return value


def seconds(name: str, value: float, low: float, high: float) -> float:
    """A duration in seconds within low to high, refused in seconds, the caller's unit."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} is in seconds (a number), not {type(value).__name__}")
    if math.isnan(value) or not low <= value <= high:
        hint = ""
        if value > high and low <= value / 1000 <= high:
            hint = f"; {name} is in seconds: did you mean {value:g} ms? write {name}={value / 1000:g}"
        raise ValueError(f"{name}: {value} s is out of range ({low:g} to {high:g} s){hint}")
    return value


def wanted_id(id: Union[int, str]) -> str:
    """An identification number as the library's decimal text: an int, or a text in decimal
    or 0x-hex (as halvoctl's --id takes it)."""
    if isinstance(id, str):
        try:
            number = int(id, 16) if id.lower().startswith("0x") else int(id, 10)
        except ValueError:
            raise ValueError(f"id: {id!r} is not a number (decimal or 0x-hex, e.g. 305419896 or 0x12345678)") \
                from None
    elif isinstance(id, bool):
        raise TypeError("id is an int or a text, not bool")
    else:
        number = id
    return str(in_range("id", number, UINT32))
