"""A seeded sample of the hunks marlet writes on Black-formatted code, for a reviewer to judge.

    python bench/review_sample.py [--marlet CMD] [--black CMD] [--corpus DIR] [--seed S]
                                  [--count N] [--out STEM]
    python bench/review_sample.py --summarise VERDICTS [--sample STEM.json]

The corpus is bench/third_party.py's (Black's output of a fixed list of projects). After
`marlet --add-fmt-tag`, every hunk of the diff against Black's output (3 lines of context) is
classified by the anchor at which it widens most gaps. A hunk shows a change whole: the hunks
that touch one fenced region (its fence lines included) or one definition header with an added
`# fmt: skip` (from its `def` line) are one hunk, in which an unchanged stretch longer than
seven lines shows its ends and how many lines it leaves out.

  assignment =   before an assignment operator
  annotation :   after the colon of an annotation (a statement or a parameter)
  dict value :   after the colon of an entry of a dict display
  table ,        after the comma between the cells of a row
  comment #      before a trailing comment
  fences only    fence lines or `# fmt: skip` and nothing re-spaced

The sample is stratified: the count is shared evenly over the kinds (what a kind cannot fill
goes to the others), and each kind's share is drawn across projects in turn. It is written to
STEM.md (for the reviewer) and STEM.json (with the corpus's mix of kinds). Verdicts are a JSON
list of {"id", "verdict": "better" | "neutral" | "worse", "reason"}; `--summarise` prints the
counts and shares overall and per kind, raw and weighted to the corpus's mix of kinds.
"""

from __future__ import annotations

import argparse
import difflib
import io
import json
import pathlib
import random
import re
import shlex
import sys
import tempfile
import time
import tokenize
from collections import Counter, defaultdict

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from third_party import (  # noqa: E402
    FENCE,
    SKIP,
    build_corpus,
    compare,
    formatted,
    read,
    tool,
    version,
)

KINDS = ("assignment =", "annotation :", "dict value :", "table ,", "comment #", "fences only")
ASSIGNMENT = re.compile(r"(?:[-+*/%@&|^]|//|\*\*|<<|>>)?=(?!=)")
VERDICTS = ("better", "neutral", "worse")
MAX_LINES = 80


def openers(source: str) -> dict[int, str]:
    """Per line (0-based), the innermost bracket open at its start ("" at statement level)."""
    found: dict[int, str] = {}
    stack: list[str] = []
    try:
        for tok in tokenize.generate_tokens(io.StringIO(source).readline):
            row = tok.start[0] - 1
            if row not in found:
                found[row] = stack[-1] if stack else ""
            if tok.type == tokenize.OP and tok.string in "([{":
                stack.append(tok.string)
            elif tok.type == tokenize.OP and tok.string in ")]}" and stack:
                stack.pop()
    except (tokenize.TokenError, SyntaxError):
        pass
    return found


def widened(old: str, new: str) -> list[int] | None:
    """The indices of `old` in front of which `new` has more spaces, or None when `new` is not
    `old` with spaces added."""
    spots, i = [], 0
    for char in new:
        if i < len(old) and char == old[i]:
            i += 1
        elif char == " ":
            if not spots or spots[-1] != i:
                spots.append(i)
        else:
            return None
    return spots if i == len(old) else None


def gap_kind(old: str, at: int, bracket: str) -> str:
    before, after = old[:at].rstrip(), old[at:].lstrip(" ")
    if after.startswith("#"):
        return "comment #"
    if ASSIGNMENT.match(after):
        return "assignment ="
    if before.endswith(":"):
        return "dict value :" if bracket == "{" else "annotation :"
    if before.endswith(","):
        return "table ,"
    return "other"


def line_kinds(old_text: str, new_text: str) -> dict[int, Counter]:
    """Per re-spaced line of marlet's output (0-based), the kinds of the gaps it widened."""
    figures = compare(old_text, new_text)
    old, new = old_text.split("\n"), new_text.split("\n")
    brackets = openers(old_text)
    kinds: dict[int, Counter] = {}
    for k, i in figures.pairs:
        line = new[k]
        if line.endswith(SKIP) and not old[i].endswith(SKIP):
            line = line[: -len(SKIP)]
        if line == old[i]:
            continue
        spots = widened(old[i], line)
        kinds[k] = Counter(gap_kind(old[i], at, brackets.get(i, "")) for at in spots or [-1])
    return kinds


def regions(new: list[str]) -> list[tuple[int, int]]:
    """Spans (first, last; 0-based, inclusive) of marlet's output that one change covers: a
    fenced region with its fence lines, and a definition header from its `def` line to the
    line that ends in an added `# fmt: skip`."""
    spans, start = [], None
    for k, line in enumerate(new):
        match = FENCE.match(line)
        if match and match.group(1) == "off" and start is None:
            start = k
        elif match and match.group(1) == "on" and start is not None:
            spans.append((start, k))
            start = None
        elif line.endswith(SKIP):
            first = k
            while first > 0 and not re.match(r"\s*(async\s+)?def\b", new[first]):
                first -= 1
            spans.append((first, k))
    return spans


def grouped(old: list[str], new: list[str], context: int) -> list[list[tuple]]:
    """difflib's hunks (groups of opcodes), with the hunks that touch one region of
    `regions(new)` merged into one, so that a reviewer sees a fence with what it fences."""
    matcher = difflib.SequenceMatcher(None, old, new, autojunk=False)
    groups = [list(g) for g in matcher.get_grouped_opcodes(context)]
    spans = regions(new)

    def touches(group: list[tuple], first: int, last: int) -> bool:
        return group[0][3] <= last and first < group[-1][4]

    merged: list[list[tuple]] = []
    for group in groups:
        if merged and any(touches(merged[-1], *span) and touches(group, *span) for span in spans):
            last = merged[-1]
            if group[0][1] > last[-1][2] or group[0][3] > last[-1][4]:
                last.append(("equal", last[-1][2], group[0][1], last[-1][4], group[0][3]))
            last.extend(group)
            continue
        merged.append(group)
    return merged


def render(old: list[str], new: list[str], group: list[tuple], context: int) -> list[str]:
    """One hunk in unified form; an unchanged stretch inside it longer than twice the context
    shows its ends and how many lines it leaves out."""
    i1, i2, j1, j2 = group[0][1], group[-1][2], group[0][3], group[-1][4]
    body = [f"@@ -{i1 + 1},{i2 - i1} +{j1 + 1},{j2 - j1} @@"]
    for n, (tag, a1, a2, b1, b2) in enumerate(group):
        if tag == "equal":
            lines = [" " + line for line in old[a1:a2]]
            inner = 0 < n < len(group) - 1
            if inner and len(lines) > 2 * context + 1:
                lines = lines[:context] + [f"  ... ({len(lines) - 2 * context} unchanged lines)"
                                           ] + lines[-context:]
            body += lines
            continue
        body += ["-" + line for line in old[a1:a2]] + ["+" + line for line in new[b1:b2]]
    return body


def hunks_of(relative: str, old_text: str, new_text: str) -> list[dict]:
    kinds = line_kinds(old_text, new_text)
    old, new = old_text.split("\n"), new_text.split("\n")
    hunks = []
    for group in grouped(old, new, 3):
        body = render(old, new, group, 3)
        tally: Counter = Counter()
        for tag, _, _, j1, j2 in group:
            if tag != "equal":
                for k in range(j1, j2):
                    tally.update(kinds.get(k, {}))
        tally.pop("other", None)
        kind = max(KINDS[:-1], key=lambda name: (tally[name], -KINDS.index(name))) if tally else (
            "fences only")
        changed = sum(1 for line in body[1:] if line[:1] in "+-")
        hunks.append({"kind": kind, "kinds": dict(tally), "changed": changed,
                      "hunk": "\n".join(body)})
    return hunks


def share(count: int, sizes: dict[str, int]) -> dict[str, int]:
    """`count` shared evenly over the kinds, none given more than it has."""
    quota = {k: 0 for k in sizes}
    left = count
    while left > 0:
        open_kinds = [k for k in sizes if quota[k] < sizes[k]]
        if not open_kinds:
            break
        each = max(1, left // len(open_kinds))
        for k in open_kinds:
            if left == 0:
                break
            add = min(each, sizes[k] - quota[k], left)
            quota[k] += add
            left -= add
    return quota


def draw(hunks: list[dict], count: int, seed: int) -> list[dict]:
    rng = random.Random(seed)
    by_kind: dict[str, dict[str, list[dict]]] = defaultdict(lambda: defaultdict(list))
    for hunk in hunks:
        by_kind[hunk["kind"]][hunk["project"]].append(hunk)
    sizes = {k: sum(len(v) for v in by_kind[k].values()) for k in KINDS if k in by_kind}
    chosen = []
    for kind, quota in share(count, sizes).items():
        projects = sorted(by_kind[kind])
        rng.shuffle(projects)
        pools = {p: rng.sample(by_kind[kind][p], len(by_kind[kind][p])) for p in projects}
        taken = 0
        while taken < quota:
            for project in projects:
                if taken < quota and pools[project]:
                    chosen.append(pools[project].pop())
                    taken += 1
    rng.shuffle(chosen)
    return chosen


def write_sample(stem: pathlib.Path, chosen: list[dict], mix: Counter, header: dict) -> None:
    stem.parent.mkdir(parents=True, exist_ok=True)
    entries = []
    lines = [f"# Review sample: {len(chosen)} hunks", "",
             f"Drawn by `{header['command']}` ({header['marlet']}; {header['black']}).", "",
             "Each hunk is the diff from the Black-formatted file (`a/`) to marlet's output "
             "(`b/`), with 3 lines of context.", ""]
    for n, hunk in enumerate(chosen, 1):
        entry = {"id": f"H{n:03}", **{k: hunk[k] for k in ("project", "path", "kind", "hunk")}}
        entries.append(entry)
        body = hunk["hunk"].split("\n")
        if len(body) > MAX_LINES:
            body = body[:MAX_LINES] + [f"... ({len(body) - MAX_LINES} more lines of the hunk)"]
        lines += [f"## {entry['id']} · {hunk['project']} · `{hunk['path']}` · {hunk['kind']}",
                  "", "```diff", *body, "```", ""]
    stem.with_suffix(".md").write_text("\n".join(lines))
    stem.with_suffix(".json").write_text(json.dumps(
        {**header, "mix": dict(mix), "hunks": entries}, indent=1) + "\n")


def summarise(verdicts_path: pathlib.Path, sample_path: pathlib.Path) -> int:
    sample = json.loads(sample_path.read_text())
    kind_of = {h["id"]: h["kind"] for h in sample["hunks"]}
    verdicts = json.loads(verdicts_path.read_text())
    counts: dict[str, Counter] = defaultdict(Counter)
    worse = defaultdict(list)
    for v in verdicts:
        if v["id"] not in kind_of or v["verdict"] not in VERDICTS:
            print(f"error: {verdicts_path}: bad entry {v!r}", file=sys.stderr)
            return 2
        counts[kind_of[v["id"]]][v["verdict"]] += 1
        if v["verdict"] == "worse":
            worse[kind_of[v["id"]]].append(f"{v['id']}: {v['reason']}")
    missing = sorted(set(kind_of) - {v["id"] for v in verdicts})
    total = Counter()
    for c in counts.values():
        total.update(c)
    mix = {k: n for k, n in sample["mix"].items() if k in counts}
    mix_total = sum(mix.values())
    weighted = {v: sum(mix[k] / mix_total * counts[k][v] / sum(counts[k].values())
                       for k in mix) for v in VERDICTS}

    def row(name: str, c: Counter, weight: str) -> str:
        n = sum(c.values())
        return (f"| {name} | {n} | " + " | ".join(f"{c[v]} ({100 * c[v] / n:.0f}%)"
                                                  for v in VERDICTS) + f" | {weight} |")

    print(f"$ python bench/review_sample.py --summarise {verdicts_path} --sample {sample_path}")
    print(f"{sum(total.values())} verdicts on {len(kind_of)} hunks"
          + (f" ({len(missing)} without a verdict: {', '.join(missing)})" if missing else ""))
    print()
    print("| kind | hunks | better | neutral | worse | share of the corpus's hunks |")
    print("| --- | ---: | ---: | ---: | ---: | ---: |")
    for kind in KINDS:
        if kind in counts:
            print(row(kind, counts[kind], f"{100 * mix[kind] / mix_total:.0f}%"))
    print(row("all (raw)", total, "100%"))
    print("| all (weighted to the mix) | | " + " | ".join(
        f"{100 * weighted[v]:.0f}%" for v in VERDICTS) + " | |")
    print()
    for kind in KINDS:
        for reason in worse.get(kind, []):
            print(f"worse, {kind}: {reason}")
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--marlet", help="the marlet command to measure")
    parser.add_argument("--black", help="the Black command (default: next to this Python)")
    parser.add_argument("--corpus", help="build the corpus here and reuse it")
    parser.add_argument("--site-packages", help="where the projects are installed")
    parser.add_argument("--seed", type=int, default=29)
    parser.add_argument("--count", type=int, default=80)
    parser.add_argument("--out", default="bench/review/sample", help="STEM of STEM.md and "
                        "STEM.json (default: bench/review/sample)")
    parser.add_argument("--summarise", metavar="VERDICTS", help="summarise a verdicts file")
    parser.add_argument("--sample", help="the sample's JSON (with --summarise; default: "
                        "bench/review/baseline-sample.json)")
    args = parser.parse_args()
    if args.summarise:
        return summarise(pathlib.Path(args.summarise),
                         pathlib.Path(args.sample or "bench/review/baseline-sample.json"))
    marlet, black = tool("marlet", args.marlet), tool("black", args.black)
    started = time.perf_counter()
    with tempfile.TemporaryDirectory() as scratch:
        work = pathlib.Path(scratch)
        corpus = build_corpus(pathlib.Path(args.corpus) if args.corpus else work / "corpus",
                              black, args.site_packages)
        tree, failed = formatted(corpus, marlet, work)
        hunks = []
        for relative in corpus.paths():
            old, new = read(corpus.root / relative), read(tree / relative)
            if relative in failed or old == new:
                continue
            for hunk in hunks_of(relative, old, new):
                hunks.append({"project": corpus.project_of(relative), "path": relative, **hunk})
    mix = Counter(h["kind"] for h in hunks)
    chosen = draw(hunks, args.count, args.seed)
    header = {"command": shlex.join(["python", "bench/review_sample.py", *sys.argv[1:]]),
              "marlet": version(marlet), "black": corpus.versions["Black"], "seed": args.seed}
    write_sample(pathlib.Path(args.out), chosen, mix, header)
    print(f"$ {header['command']}")
    print(f"{len(hunks):,} hunks in {len(corpus.paths())} files; by kind: "
          + ", ".join(f"{k} {mix[k]:,}" for k in KINDS if mix[k]))
    drawn = Counter(h["kind"] for h in chosen)
    projects = Counter(h["project"] for h in chosen)
    print(f"drawn {len(chosen)} (seed {args.seed}): " + ", ".join(
        f"{k} {drawn[k]}" for k in KINDS if drawn[k]))
    print("  by project: " + ", ".join(f"{p} {n}" for p, n in sorted(projects.items())))
    print(f"written: {pathlib.Path(args.out).with_suffix('.md')}, "
          f"{pathlib.Path(args.out).with_suffix('.json')} "
          f"({time.perf_counter() - started:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
