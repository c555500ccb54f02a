#!/usr/bin/env bash
# What a user on a 1200 baud link receives for ten questions a licensee
# really asks: the bytes and the seconds at 150 bytes a second, before (the
# whole sections that hold the answer, or the section list when the number
# is not known) and after (the best of the adapters' own requests). Each
# answer is measured through kelpod-session as a node user gets it (CR line
# ends), without the session's greeting and prompts.
#
#   bench/bytes_table.sh [TEXT_DIR]
#     TEXT_DIR holds PART97.TXT (default: the 2026-11-05 text in
#     /work/shared/data/part97-2026-11-05 when it is there, else sample/P97)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/answers_setup.sh
BuildPrograms kelpod kelpod-session

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
MakeWorkingDirectory "$work"

python3 - "$PWD/$build" "$work" "$text_dir" <<'PY'
import subprocess, sys
build, work, text_dir = sys.argv[1:4]
session = [f"{build}/adapters/session/kelpod-session", "-c", "N0CALL",
           "-k", f"{build}/src/kelpod", "-l", "/dev/null"]

def received(lines):
    """Bytes the user receives for `lines`, typed one after the other."""
    def talk(requests):
        data = "".join(r + "\r" for r in requests) + "B\r"
        return len(subprocess.run(session, input=data.encode(), cwd=work,
                                  capture_output=True, check=True).stdout)
    # less the greeting, the farewell and one prompt after each request
    return talk(lines) - talk([]) - len("97>\r") * len(lines)

questions = [
    ("How often must I identify?", ["97.119"], ["97.119(a)"]),
    ("What power may I run on 60 m?", ["97.313"], ["97.313(i)"]),
    ("What is the most power I may ever run?", ["97.313"], ["97.313(b)"]),
    ("May I retransmit another station's signals?", ["97.113"], ["97.113(d)"]),
    ("What is a repeater?", ["97.3"], ["D repeater"]),
    ("What does PEP mean?", ["97.3"], ["D PEP"]),
    ("To whom may I pass third-party traffic?", ["97.115"], ["97.115(a)"]),
    ("May I use codes that hide the meaning?", ["97.113"], ["97.113(a)(4)"]),
    ("What power may a beacon run?", ["97.203"], ["97.203(c)"]),
    ("Which rules speak of emergencies?", ["S"], ["F emergency"]),
]
print(f"Text: {text_dir}/PART97.TXT; seconds at 1200 baud (150 bytes/s)\n")
print("| Question | Before | Bytes | s | After | Bytes | s | Saved |")
print("|---|---|---:|---:|---|---:|---:|---:|")
total_before = total_after = 0
for question, before, after in questions:
    b, a = received(before), received(after)
    total_before += b
    total_after += a
    print(f"| {question} | `{' + '.join(before)}` | {b:,} | {b/150:.0f} "
          f"| `{' + '.join(after)}` | {a:,} | {a/150:.1f} | {100 - 100*a/b:.0f}% |")
print(f"| All ten | | {total_before:,} | {total_before/150:.0f} | | {total_after:,} "
      f"| {total_after/150:.0f} | {100 - 100*total_after/total_before:.0f}% |")
PY
