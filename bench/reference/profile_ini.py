#!/usr/bin/env python3
"""configparser doing what the profile benchmarks measure; prints its best time in seconds last.

  profile_ini.py read-section FILE SECTION   read the file, take one section's keys and values
  profile_ini.py write SOURCE TARGET         write SOURCE's sections and values as a new TARGET
  profile_ini.py load-all FILE               read the file, take every section's keys and values
"""
import configparser
import sys
import time

ROUNDS = 11
# A write takes about a millisecond: more rounds see past a noisy moment of the machine.
WRITE_ROUNDS = 101


def parser():
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str  # keys keep their case, as the INI files have them
    return ini


def best(work, rounds=ROUNDS):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def read_section(path, section):
    def work():
        ini = parser()
        ini.read(path, encoding="latin-1")
        values = dict(ini[section])
        assert values
    return best(work)


def write(source, target):
    ini = parser()
    ini.read(source, encoding="latin-1")
    sections = {name: dict(ini[name]) for name in ini.sections()}

    def work():
        out = parser()
        out.read_dict(sections)
        with open(target, "w", encoding="latin-1", newline="\r\n") as stream:
            out.write(stream)
    return best(work, WRITE_ROUNDS)


def load_all(path):
    def work():
        ini = parser()
        ini.read(path, encoding="latin-1")
        products = {name: dict(ini[name]) for name in ini.sections()}
        assert products
    return best(work)


def main():
    mode, *args = sys.argv[1:]
    seconds = {"read-section": read_section, "write": write, "load-all": load_all}[mode](*args)
    print(seconds)


if __name__ == "__main__":
    main()
