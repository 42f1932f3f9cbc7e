#!/usr/bin/env python3
"""configparser doing what the profile benchmarks measure; prints its best time of ROUNDS runs, in
seconds, last.

  profile_ini.py read-section ROUNDS FILE SECTION   read the file, take one section's keys and values
  profile_ini.py write ROUNDS SOURCE TARGET         write SOURCE's sections and values as a new TARGET
  profile_ini.py load-all ROUNDS FILE               read the file, take every section's keys and values
"""
import configparser
import sys
import time

def parser():
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str  # keys keep their case, as the INI files have them
    return ini


def best(work, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def read_section(rounds, path, section):
    def work():
        ini = parser()
        ini.read(path, encoding="latin-1")
        values = dict(ini[section])
        assert values
    return best(work, rounds)


def write(rounds, source, target):
    ini = parser()
    ini.read(source, encoding="latin-1")
    sections = {name: dict(ini[name]) for name in ini.sections()}

    def work():
        out = parser()
        out.read_dict(sections)
        with open(target, "w", encoding="latin-1", newline="\r\n") as stream:
            out.write(stream)
    return best(work, rounds)


def load_all(rounds, path):
    def work():
        ini = parser()
        ini.read(path, encoding="latin-1")
        products = {name: dict(ini[name]) for name in ini.sections()}
        assert products
    return best(work, rounds)


def main():
    mode, rounds, *args = sys.argv[1:]
    seconds = {"read-section": read_section, "write": write, "load-all": load_all}[mode](int(rounds), *args)
    print(seconds)


if __name__ == "__main__":
    main()
