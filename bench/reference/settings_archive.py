#!/usr/bin/env python3
"""Reference for bench_settings_archive: what loading and saving the settings archive costs with the
stock tools. Arguments: folder (holding qSettingDb._bin), member name, password, rounds.

One round: `unzip -p -P PASSWORD qSettingDb._bin MEMBER` decrypts and inflates the member into memory
(the load), the text is written to MEMBER in the folder, and `zip -q -1 -j -P PASSWORD new._bin MEMBER`
deflates it at level 1 and encrypts it with the same traditional method into a new archive (the save).
Prints the best round's time in seconds on its last line."""
import os
import subprocess
import sys
import time


def main():
    folder, member, password, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    archive = os.path.join(folder, "qSettingDb._bin")
    text_path = os.path.join(folder, member)
    new_archive = os.path.join(folder, "new._bin")
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        text = subprocess.run(["unzip", "-p", "-P", password, archive, member], check=True,
                              stdout=subprocess.PIPE).stdout
        with open(text_path, "wb") as out:
            out.write(text)
        if os.path.exists(new_archive):
            os.remove(new_archive)
        subprocess.run(["zip", "-q", "-1", "-j", "-P", password, new_archive, text_path], check=True)
        best = min(best, time.perf_counter() - start)
    if not text:
        sys.exit("unzip gave no text")
    print(best)


if __name__ == "__main__":
    main()
