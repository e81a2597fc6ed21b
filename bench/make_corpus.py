#!/usr/bin/env python3
"""Writes one corpus of the whole-process comparison: the same bytes on every run.

usage: make_corpus.py KIND PATH, KIND one of typed, pasted, answered

Prints the number of lines that are SETTINGS, which `dice` must answer once each. START never
appears in any of them, so `dice` stays in the main menu until the end of input.

typed: three million short lines, as a player piping in typed commands would send, one in four
with characters outside ASCII (words in other scripts, letters whose upper case is ASCII, white
space from outside ASCII around words); about 30 MB. One line in a thousand is SETTINGS or PIG,
so that the figure is the cost of reading lines rather than of the answers' writes.

pasted: lines of 1 kB to 200 kB in Latin with marks, CJK and Cyrillic, with emoji among the
words; about 30 MB, almost none of it ASCII.

answered: ASCII only, every fifth line SETTINGS (half a million answers), the others short typed
words, so that an ASCII-only C program can do the same reads and writes.
"""

import random
import sys

SEEDS = {"typed": 20261216, "pasted": 20261217, "answered": 20261218}
TARGET_BYTES = 30_000_000
TYPED_LINES = 3_000_000
ANSWERS = 500_000

# The characters with the Unicode White_Space property.
WHITE_SPACE = [chr(c) for c in [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                                0x2028, 0x2029, 0x202F, 0x205F, 0x3000]]
ASCII_LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
SCRIPTS = [
    "абвгдежзийклмнопрстуфхцчшщъыьэюяАБВГДЕЖЗ",  # Cyrillic
    "αβγδεζηθικλμνξοπρστυφχψωΑΒΓΔ",  # Greek
    "日本語の文字列を読む漢字かなカナ",  # CJK and kana
    "مرحبا بالعالم",  # Arabic
    "שלום עולם",  # Hebrew
    "😀🎲🐖🃏",  # outside the Basic Multilingual Plane
    "ÀÉÎÕÜàéîõüçñ",  # Latin with marks
]
# Each upper-cases to text of another length, or to ASCII from outside it.
LENGTH_CHANGING = ["ß", "ﬆ", "ﬅ", "ŉ", "ſ", "ı", "ﬁ", "ﬃ", "ΐ", "և"]


def word(rng, alphabet, shortest, longest):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(shortest, longest)))


def any_case(rng, text):
    return "".join(c.upper() if rng.random() < 0.5 else c for c in text)


def padding(rng):
    return "".join(rng.choice(WHITE_SPACE[:6] if rng.random() < 0.8 else WHITE_SPACE)
                   for _ in range(rng.randint(0, 3)))


# Scripts of pasted text, each with the emoji that pasted messages carry among their words.
PASTED_SCRIPTS = [
    "abcdefghijklmnopqrstuvwxyzàáâãäåæçèéêëìíîïñòóôõöøùúûüýÿœšžßĀāĒēĪīŌōŪū",  # Latin with marks
    "日本語の文字列を読む漢字かなカナ中文字符串读取汉字한국어문자열",  # CJK
    "абвгдежзийклмнопрстуфхцчшщъыьэюяАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯёЁ",  # Cyrillic
]
EMOJI = "😀😂🎲🐖🃏👍🔥✨🚀❤"


def typed_line(rng):
    # Menu words are rare here, one line in a thousand: the answers' writes are measured apart.
    if rng.random() < 0.001:
        return rng.choice(["", "\u3000"]) + any_case(rng, rng.choice(["settings", "pig"])) + padding(rng)
    if rng.random() < 0.75:
        kind = rng.random()
        if kind < 0.04:
            return padding(rng)
        if kind < 0.70:
            return word(rng, ASCII_LETTERS, 2, 12)
        return " ".join(word(rng, ASCII_LETTERS, 1, 8) for _ in range(rng.randint(2, 3)))
    kind = rng.random()
    if kind < 0.55:
        return word(rng, rng.choice(SCRIPTS), 2, 6)
    if kind < 0.70:
        return any_case(rng, rng.choice(LENGTH_CHANGING) + word(rng, ASCII_LETTERS, 1, 6))
    if kind < 0.85:
        return rng.choice(WHITE_SPACE[6:]) + any_case(rng, rng.choice(["pig", "star", "set", "sittings"])) + padding(rng)
    return word(rng, ASCII_LETTERS, 1, 5) + " " + word(rng, rng.choice(SCRIPTS), 1, 3)


def pasted_line(rng):
    script = rng.choice(PASTED_SCRIPTS)
    size = rng.randint(1_000, 200_000)
    words = []
    written = 0
    while written < size:
        text = word(rng, script, 2, 10) if rng.random() < 0.97 else rng.choice(EMOJI)
        words.append(text)
        written += len(text.encode()) + 1
    return " ".join(words)


def answered_line(rng, number):
    if number % 5 == 4:
        return "settings"
    return word(rng, ASCII_LETTERS, 1, 9)


def normalized(text):
    trimmed = text
    while trimmed and trimmed[0] in WHITE_SPACE:
        trimmed = trimmed[1:]
    while trimmed and trimmed[-1] in WHITE_SPACE:
        trimmed = trimmed[:-1]
    return trimmed.upper()


def main():
    kind, path = sys.argv[1], sys.argv[2]
    rng = random.Random(SEEDS[kind])
    written = 0
    settings = 0
    number = 0
    with open(path, "wb") as out:
        while True:
            if kind == "typed" and number == TYPED_LINES or kind == "answered" and number == 5 * ANSWERS:
                break
            if kind == "pasted" and written >= TARGET_BYTES:
                break
            text = {"typed": typed_line, "pasted": pasted_line}[kind](rng) if kind != "answered" \
                else answered_line(rng, number)
            # The line feed ends the line; a random pick of white space could have cut it early.
            text = text.replace("\n", " ")
            command = normalized(text)
            if command == "START":
                continue
            number += 1
            settings += command == "SETTINGS"
            ending = "\n" if kind == "answered" else ("\r\n" if rng.random() < 0.3 else "\n")
            data = (text + ending).encode()
            out.write(data)
            written += len(data)
    print(settings)


main()
