"""A Python host on the simulated device, with the installed package (no HALVO_LIBRARY)."""
import halvo

with halvo.Device(sim=True) as device:
    print(f"python: {device.summary}, {' '.join(map(str, device.temperatures()))}")
