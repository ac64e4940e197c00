// The formatting entry: one pass of a layout, protection where other formatters keep it, line
// ranges and the fixpoint.
//
// With protection asked for, a pass first takes away marlet's own fence lines (a pair of them,
// at one indent), so that a run it fenced before is laid out and protected anew (in the tokens
// layout, unless what they hold still lines up). Then the layout runs without writing fence
// lines, so that output line i stands for input line i:
//   - tokens: the Reformatter of reformat_buffer, with a trace that tells which runs were
//     aligned;
//   - anchors: layout_anchors, which widens only the gaps at anchors.
// In both, how the lines form statements comes from the one line scan (line_scan.h).
// Each run that needs protection is then given a region of whole statements (fences.h), or,
// for a run in a definition's parameters (anchors), a trailing `# fmt: skip` on the header;
// where none would be kept, the run is left as it was.

#include "format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anchors.h"
#include "blocks.h"
#include "fences.h"
#include "line_scan.h"
#include "reformatter.h"

namespace marlet {
namespace {

// Passes at most, when a pass keeps laying out otherwise what the one before it wrote (see
// format_source).
constexpr int kMostTokensPasses = 4;

struct Pass {
  std::string text;
  std::vector<std::uint32_t> line_map;  // input line -> its output line, both 0-based
  std::size_t aligned_runs = 0;
  std::size_t unprotected_runs = 0;
  bool again = false;  // a pass over `text` would lay it out otherwise (tokens layout)
  // Where the blocks of the input start (blocks.h), as byte offsets in the input and in
  // `text`, in order; empty when the pass does not part its input into blocks.
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
};

// A line scan with the lines and facts it reads and fills.
struct Scanned {
  Scanned() = default;
  Scanned(const Scanned&) = delete;
  Scanned& operator=(const Scanned&) = delete;

  std::vector<std::string_view> lines;
  std::vector<LineFacts> facts;
  LineScan scan{lines, facts};
};

// The lines of `code`, without marlet's own fence lines; `kept[i]` says which input lines
// stay, and `frozen` (1 for each kept line that may not change) follows them.
struct Input {
  std::vector<std::string_view> all;
  std::vector<std::string_view> lines;
  std::vector<std::uint8_t> kept;
  std::vector<std::uint8_t> frozen;
  std::vector<std::uint8_t> fresh;  // per kept line: it stood between fences that went
  // The scan of the kept lines (without final carriage returns), when finding marlet's own
  // fences needed one: the layout takes it instead of scanning them again.
  std::unique_ptr<Scanned> scanned;
};

// A number token with a sign after its first byte, as the tokenizer reads `1.5+3.5j` or `1-`:
// the tokens layout writes a column of numbers and one of `+` or `-` without a gap where a
// cell fills its column, and the next pass reads them as one number.
bool has_inner_sign(std::string_view token) {
  const unsigned char c = static_cast<unsigned char>(token.front());
  if (!(c >= '0' && c <= '9') && c != '.') return false;
  return token.find_first_of("+-", 1) != std::string_view::npos;
}

// `tokens` with each number cut at its signs (`1.5`, `+`, `3.5j`), as the tokens layout read
// them before it joined them; false (and `out` untouched) when no token has a sign inside.
bool cut_at_signs(const std::vector<std::string_view>& tokens, std::vector<std::string_view>& out) {
  if (std::none_of(tokens.begin(), tokens.end(), has_inner_sign)) return false;
  out.clear();
  for (std::string_view token : tokens) {
    if (!has_inner_sign(token)) {
      out.push_back(token);
      continue;
    }
    std::size_t from = 0;
    for (std::size_t sign = token.find_first_of("+-", 1); sign != std::string_view::npos;
         sign = token.find_first_of("+-", sign + 1)) {
      if (sign > from) out.push_back(token.substr(from, sign - from));
      out.push_back(token.substr(sign, 1));
      from = sign + 1;
    }
    if (from < token.size()) out.push_back(token.substr(from));
  }
  return true;
}

// The tokens of one line, as the tokenizer gives them and cut at the signs of its numbers.
struct LineTokens {
  std::string_view line;
  std::vector<std::string_view> tokens;
  std::vector<std::string_view> cut;
  bool has_cut = false;

  void read(std::string_view text) {
    line = text;
    tokens.clear();
    tokenize_into(without_final_cr(text), tokens);
    has_cut = cut_at_signs(tokens, cut);
  }
};

// True when the code lines first..last (a region marlet fenced before) still line up as the
// tokens layout lines them up: every line that has a neighbour with as many tokens lines up
// with one of them, each token starting, or ending, in the same column on both. A pair lines
// up, too, when it does with the numbers of either cut at their signs: the layout may have
// joined a number, a sign and a number of its own columns into one number. Such a region was
// not edited out of line since, and is kept as it is, as a user's would be: the tokens
// layout's spacing rules are not a fixpoint of their own output (`10000 + len(s)` gives
// `10000+len(s)`, which gives `10000+ len(s)`), so laying it out again would change lines
// that nobody touched, and leave some of them out of any run and so unprotected.
bool lines_up_as_tokens(const std::vector<std::string_view>& lines, std::size_t first,
                        std::size_t last) {
  if (first > last) return false;  // nothing between them: the pair goes
  // 1: as many tokens, lined up; 0: as many, not lined up; -1: other counts.
  const auto pair = [](std::string_view a, const std::vector<std::string_view>& x,
                       std::string_view b, const std::vector<std::string_view>& y) {
    if (x.empty() || x.size() != y.size()) return -1;
    for (std::size_t k = 0; k < x.size(); ++k) {
      const auto x_start = x[k].data() - a.data();
      const auto y_start = y[k].data() - b.data();
      const auto x_end = x_start + static_cast<std::ptrdiff_t>(x[k].size());
      const auto y_end = y_start + static_cast<std::ptrdiff_t>(y[k].size());
      if (x_start != y_start && x_end != y_end) return 0;
    }
    return 1;
  };
  const auto pair_lines = [&](const LineTokens& a, const LineTokens& b) {
    const int as_read = pair(a.line, a.tokens, b.line, b.tokens);
    if (as_read == 1 || (!a.has_cut && !b.has_cut)) return as_read;
    const int cut =
        pair(a.line, a.has_cut ? a.cut : a.tokens, b.line, b.has_cut ? b.cut : b.tokens);
    return cut == 1 ? 1 : as_read;
  };
  LineTokens here;  // line i, then the line after it
  LineTokens next;
  here.read(lines[first]);
  int before = -1;  // how line i pairs with the line before it
  for (std::size_t i = first; i <= last; ++i) {
    int after = -1;
    if (i < last) {
      next.read(lines[i + 1]);
      after = pair_lines(here, next);
    }
    if ((before == 0 || after == 0) && before != 1 && after != 1) return false;
    before = after;
    std::swap(here, next);
  }
  return true;
}

// `strip_own`: marlet's own fences go, to be placed anew; `keep_lined_up`: except around
// lines that still line up as the tokens layout lines them up.
Input read_input(std::string_view code, bool strip_own, bool keep_lined_up, bool limited,
                 const std::vector<LineRange>& ranges) {
  Input in;
  for_each_line(code, [&](std::string_view line) { in.all.push_back(line); });
  const auto n = static_cast<std::uint32_t>(in.all.size());
  std::vector<std::uint8_t> frozen(n, 0);
  if (limited) {
    std::fill(frozen.begin(), frozen.end(), 1);
    for (const LineRange& r : ranges) {
      const std::int64_t first = std::max<std::int64_t>(r.first, 1) - 1;
      const std::int64_t last = std::min<std::int64_t>(r.last, n) - 1;
      for (std::int64_t i = first; i <= last; ++i) frozen[static_cast<std::size_t>(i)] = 0;
    }
  }
  // marlet's own fences go only where they are placed anew; otherwise they are left, and what
  // they hold, as a user's would be.
  std::vector<std::uint8_t> own(n, 0);
  Scanned all;
  if (strip_own) own = own_fence_lines(in.all, limited ? &frozen : nullptr, &all.scan);
  if (strip_own && keep_lined_up) {
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!own[i]) continue;
      std::uint32_t close = i + 1;
      while (!own[close]) ++close;
      if (lines_up_as_tokens(in.all, i + 1, close - 1)) own[i] = own[close] = 0;
      i = close;
    }
  }
  if (std::all_of(own.begin(), own.end(), [](std::uint8_t o) { return o == 0; })) {  // all stay
    in.kept.assign(n, 1);
    in.lines = in.all;
    in.frozen = std::move(frozen);
    in.fresh.assign(n, 0);
    return in;
  }
  in.kept.resize(n);
  bool inside = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    in.kept[i] = own[i] == 0;
    if (in.kept[i]) {
      in.lines.push_back(in.all[i]);
      in.frozen.push_back(frozen[i]);
      in.fresh.push_back(inside ? 1 : 0);
    } else {
      inside = !inside;
    }
  }
  if (!all.scan.info.empty()) {
    in.scanned = std::make_unique<Scanned>();
    keep_lines(all.scan, in.kept, in.scanned->scan);
  }
  return in;
}

// What a layout made of the kept lines: each line's text, and the regions to fence.
struct Laid {
  std::vector<std::string_view> out;      // per kept line
  std::vector<Region> regions;            // in order, not overlapping
  std::vector<std::uint8_t> skip_header;  // per kept line: gets a trailing `# fmt: skip`
  std::size_t aligned_runs = 0;
  std::size_t unprotected_runs = 0;
  bool again = false;  // the next pass would lay out again a line aligned otherwise
  std::vector<std::uint32_t> block_starts;  // kept lines where a block starts (anchors)
};

// Regions at one indentation with at most this many lines between them are fenced as one:
// a fence-on, a line or two and a fence-off again read worse than the lines they leave out.
constexpr std::uint32_t kJoinedGap = 2;

// Adds the region of lines first..last, joined with the one before when they touch, or when
// at most kJoinedGap lines of whole statements at its indentation lie between them.
void add_region(std::vector<Region>& regions, const Region& region,
                const std::vector<std::string_view>& lines, const Statements& statements) {
  if (!regions.empty()) {
    Region& back = regions.back();
    const bool same_indent = indent_of(lines[region.statement]) == indent_of(lines[back.statement]);
    bool joins = region.first <= back.last || (region.first == back.last + 1 && same_indent);
    if (!joins && same_indent && region.first <= back.last + 1 + kJoinedGap) {
      Region both{};
      joins = statements.region_for(back.statement, region.last, both) &&
              both.statement == back.statement && both.last >= region.last;
    }
    if (joins) {
      back.last = std::max(back.last, region.last);
      return;
    }
  }
  regions.push_back(region);
}

void lay_out_tokens(const Input& in, bool add_fmt_tag, bool limited, Laid& laid,
                    std::string& storage) {
  const std::vector<std::string_view>& lines = in.lines;
  const auto n = static_cast<std::uint32_t>(lines.size());
  LineSink sink;
  sink.keep_ends = true;
  std::size_t bytes = 0;
  for (std::string_view line : lines) bytes += line.size() + 1;
  sink.text.reserve(bytes + bytes / 4 + 16);
  // The lines' facts as the anchors layout reads them, from the same scan, which gives the
  // Reformatter its tokens too.
  Scanned own;
  const Scanned& scanned = in.scanned != nullptr ? *in.scanned : own;
  if (in.scanned == nullptr) {
    own.lines.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) own.lines[i] = without_final_cr(lines[i]);
    scan_facts_and_tokens(own.scan);
  }
  const std::vector<LineFacts>& facts = scanned.facts;
  ReformatTrace trace;
  Reformatter reformatter(add_fmt_tag, false, sink, &trace, /*keep_page_breaks=*/true);
  // What this pass aligned is read again by the next (a fence is kept only around lines that
  // still line up), and the spacing rules may have made other tokens of it.
  reformatter.check_respacing();
  for (std::string_view line : lines) reformatter.feed(line, scanned.scan);
  reformatter.finish();
  laid.again = reformatter.respaced_otherwise();

  std::vector<std::uint8_t> verbatim = in.frozen;
  // A line of no run whose backslash only blanks follow keeps them: without them the backslash
  // would go on to the next line, and the lines below would read otherwise on the next pass.
  {
    std::vector<std::uint8_t> in_run(lines.size(), 0);
    for (const AlignedRun& run : trace.runs) {
      std::fill(in_run.begin() + run.first, in_run.begin() + run.last + 1, 1);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view line = without_final_cr(lines[i]);
      const std::size_t end = line.find_last_not_of(" \t\f");
      if (!in_run[i] && end != std::string_view::npos && end + 1 < line.size() &&
          line[end] == '\\') {
        verbatim[i] = 1;
      }
    }
  }
  const Statements statements(facts, lines);
  // The user's regions as Black and Ruff read them: a run that reaches into one stays as it was.
  const bool any_directive =
      std::any_of(facts.begin(), facts.end(), [](const LineFacts& f) { return f.directive; });
  std::vector<std::uint8_t> regions;
  if (any_directive) regions = user_regions(facts, lines, add_fmt_tag);
  for (const AlignedRun& run : trace.runs) {
    const bool aligned = run.kind == AlignedRun::Kind::Aligned;
    const auto begin = verbatim.begin() + run.first;
    const auto end = verbatim.begin() + run.last + 1;
    if (!regions.empty() && std::find(regions.begin() + run.first, regions.begin() + run.last + 1,
                                      1) != regions.begin() + run.last + 1) {
      std::fill(begin, end, 1);
      continue;
    }
    if (limited && std::find(in.frozen.begin() + run.first, in.frozen.begin() + run.last + 1, 0) ==
                       in.frozen.begin() + run.last + 1) {
      continue;  // wholly outside the ranges
    }
    // Comment lines come out as they went in, aligned or not: nothing to protect.
    if (aligned && std::all_of(facts.begin() + run.first, facts.begin() + run.last + 1,
                               [](const LineFacts& f) { return f.comment_only; })) {
      continue;
    }
    Region region{};
    if (!aligned || add_fmt_tag) {
      if (!statements.region_for(run.first, run.last, region)) {
        if (aligned) {
          std::fill(begin, end, 1);
          ++laid.unprotected_runs;
        }
        continue;
      }
      add_region(laid.regions, region, lines, statements);
    }
    if (aligned) {
      std::fill(begin, end, 0);
      ++laid.aligned_runs;
    }
  }
  storage = std::move(sink.text);
  laid.out.resize(n);
  std::size_t start = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t stop = sink.ends[i];
    laid.out[i] = verbatim[i] ? without_final_cr(lines[i])
                              : std::string_view(storage).substr(start, stop - start);
    start = stop + 1;
  }
}

// A fence that would hold more than kFrozenRatio lines for each line its runs pad, and
// kFrozenSlack lines more (a statement's opening and closing lines), freezes more than it
// protects: its runs are left. Ruff ignores fences inside an expression (Black keeps them), so
// a run in a long display has no narrower protection.
constexpr std::uint32_t kFrozenRatio = 2;
constexpr std::uint32_t kFrozenSlack = 4;

bool freezes_too_much(const Region& region, std::uint32_t padded) {
  const std::uint32_t fenced = region.last - region.first + 1;
  return fenced > kFrozenRatio * padded + kFrozenSlack;
}

void lay_out_anchors(const Input& in, const FormatOptions& options, Laid& laid,
                     AnchorLayout& layout, const ScanMemo* scanned, ScanMemo* keep_scan,
                     bool part_blocks) {
  AnchorOptions anchor_options;
  anchor_options.scanned = scanned;
  anchor_options.keep_scan = keep_scan;
  anchor_options.line_length = options.line_length;
  anchor_options.protect = options.add_fmt_tag;
  anchor_options.fresh = in.fresh;
  anchor_options.kinds = options.kinds;
  const auto n = static_cast<std::uint32_t>(in.lines.size());
  std::vector<std::uint8_t> revert(n, 0);
  std::vector<std::string_view> lines(n);
  for (std::uint32_t i = 0; i < n; ++i) lines[i] = without_final_cr(in.lines[i]);
  // A run whose fence would freeze a statement many times longer than itself is left, and
  // laid out again without it; each round leaves one more.
  for (;;) {
    layout = AnchorLayout{};
    layout_anchors(lines, in.frozen, anchor_options, layout,
                   in.scanned != nullptr ? &in.scanned->scan : nullptr);
    laid.regions.clear();
    laid.unprotected_runs = 0;
    laid.skip_header.assign(n, 0);
    std::fill(revert.begin(), revert.end(), 0);
    bool again = false;
    if (options.add_fmt_tag) {
      const Statements& statements = *layout.statements;  // built by the layout, to protect
      // Each fenced run's region, and per region the lines its runs pad.
      std::vector<std::pair<const AnchorRun*, Region>> fenced;
      std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> padded;
      for (const AnchorRun& run : layout.runs) {
        if (!run.widened) continue;
        if (run.header) {
          laid.skip_header[layout.header_of[run.first]] = 1;
          continue;
        }
        Region region{};
        if (!statements.region_for(run.first, run.last, region)) {
          std::fill(revert.begin() + run.first, revert.begin() + run.last + 1, 1);
          ++laid.unprotected_runs;
          continue;
        }
        fenced.emplace_back(&run, region);
        padded[{region.first, region.last}] += run.padded;
      }
      for (const auto& [run, region] : fenced) {
        if (freezes_too_much(region, padded[{region.first, region.last}])) {
          anchor_options.left.resize(n, 0);
          std::fill(anchor_options.left.begin() + run->first,
                    anchor_options.left.begin() + run->last + 1, 1);
          again = true;
        } else {
          add_region(laid.regions, region, layout.lines, statements);
        }
      }
    }
    if (!again) break;
  }
  laid.aligned_runs = layout.runs.size();
  if (part_blocks) {
    laid.block_starts = block_starts(layout.lines, layout.facts, options.add_fmt_tag);
  }
  // The next pass reads the lines this one fences as fresh, from their minimal gaps: where
  // that lays them out otherwise, the pass is run again (see format_source).
  laid.again = !laid.regions.empty();
  laid.out.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int32_t text = layout.rewritten[i];
    if (revert[i]) {
      laid.out[i] = without_final_cr(in.lines[i]);
    } else if (text >= 0) {
      laid.out[i] = layout.texts[static_cast<std::size_t>(text)];
    } else {
      laid.out[i] = layout.lines[i];
    }
  }
}

// One pass over `code`; in the anchors layout, with the scan of the text that `code` was
// laid out from (`scanned`, or null), and keeping its own scan in `keep_scan` (or null).
Pass run_pass(std::string_view code, const FormatOptions& options, bool limited,
              const std::vector<LineRange>& ranges, const ScanMemo* scanned = nullptr,
              ScanMemo* keep_scan = nullptr, bool part_blocks = false) {
  // Every pass reads its input as a new run of marlet would: its own fences placed anew (in the
  // tokens layout, except around lines that still line up).
  const bool tokens = options.layout == Layout::Tokens;
  const Input in = read_input(code, options.add_fmt_tag, tokens, limited, ranges);
  Laid laid;
  std::string storage;
  AnchorLayout layout;
  if (options.layout == Layout::Tokens) {
    lay_out_tokens(in, options.add_fmt_tag, limited, laid, storage);
  } else {
    lay_out_anchors(in, options, laid, layout, scanned, keep_scan, part_blocks);
  }

  Pass pass;
  pass.aligned_runs = laid.aligned_runs;
  pass.unprotected_runs = laid.unprotected_runs;
  pass.again = laid.again;
  // The text's size first, then each piece copied into its place.
  std::size_t size = 0;
  for (std::size_t k = 0; k < laid.out.size(); ++k) {
    size += laid.out[k].size() + 1;
    if (!laid.skip_header.empty() && laid.skip_header[k]) size += kSkipWidth;
  }
  for (const Region& region : laid.regions) {
    size +=
        2 * indent_of(in.lines[region.statement]).size() + kFenceOff.size() + kFenceOn.size() + 2;
  }
  pass.text.resize(size);
  char* const start = pass.text.data();
  char* to = start;
  const auto put = [&](std::string_view piece) {
    std::memcpy(to, piece.data(), piece.size());
    to += piece.size();
  };
  pass.line_map.resize(in.all.size());
  std::size_t out_line = 0;
  std::size_t next_region = 0;
  const auto add = [&](std::string_view indent, std::string_view text) {
    put(indent);
    put(text);
    *to++ = '\n';
    ++out_line;
  };
  std::uint32_t k = 0;  // the kept line that input line i is, or comes before
  std::size_t next_block = 0;
  if (!laid.block_starts.empty()) pass.blocks.emplace_back(0, 0);
  for (std::uint32_t i = 0; i < in.all.size(); ++i) {
    pass.line_map[i] = static_cast<std::uint32_t>(out_line);
    if (!in.kept[i]) continue;
    const bool opens = next_region < laid.regions.size() && laid.regions[next_region].first == k;
    if (next_block < laid.block_starts.size() && laid.block_starts[next_block] == k) {
      ++next_block;
      // A block whose first line a fence opens in front of starts no block of the output.
      if (!opens) {
        pass.blocks.emplace_back(static_cast<std::size_t>(in.all[i].data() - code.data()),
                                 static_cast<std::size_t>(to - start));
      }
    }
    if (opens) {
      add(indent_of(in.lines[laid.regions[next_region].statement]), kFenceOff);
      pass.line_map[i] = static_cast<std::uint32_t>(out_line);
    }
    put(laid.out[k]);
    if (!laid.skip_header.empty() && laid.skip_header[k]) {
      put("  ");
      put(kSkipComment);
    }
    *to++ = '\n';
    ++out_line;
    if (next_region < laid.regions.size() && laid.regions[next_region].last == k) {
      add(indent_of(in.lines[laid.regions[next_region].statement]), kFenceOn);
      ++next_region;
    }
    ++k;
  }
  pass.text.resize(static_cast<std::size_t>(to - start));  // the size, as counted
  return pass;
}

// The ranges follow their lines past the fence lines a pass put in.
void follow_ranges(std::vector<LineRange>& ranges, const std::vector<std::uint32_t>& line_map) {
  const auto n = static_cast<std::int64_t>(line_map.size());
  for (LineRange& r : ranges) {
    const std::int64_t first = std::max<std::int64_t>(r.first, 1);
    const std::int64_t last = std::min<std::int64_t>(r.last, n);
    if (first > last) {
      r = {0, -1};
      continue;
    }
    r = {line_map[static_cast<std::size_t>(first - 1)] + 1,
         line_map[static_cast<std::size_t>(last - 1)] + 1};
  }
}

// True when `code` may hold a directive of another formatter (fmt: or yapf:).
bool mentions_directive(std::string_view code) noexcept {
  return code.find("fmt:") != std::string_view::npos ||
         code.find("yapf:") != std::string_view::npos;
}

// Bytes of unchanged blocks between two changed ones below which the check lays out all
// three together.
constexpr std::size_t kGroupGap = 256;

// True when each block of `output` that is not byte for byte the block of `input` it came
// from (`blocks`: where both start) is laid out alone as it stands. A block the pass left as
// it was is its own layout already. False (the whole text is to be checked) when there are no
// blocks, or a block laid out alone changes: what the layout reads of the rest of the text
// decides then.
bool blocks_stay(std::string_view input, std::string_view output,
                 const std::vector<std::pair<std::size_t, std::size_t>>& blocks,
                 const FormatOptions& options) {
  if (blocks.size() < 2) return false;
  // Blocks that changed are laid out in groups: next to each other, or with fewer than
  // kGroupGap bytes of blocks that stayed between them, which cost less to lay out again than
  // a pass of their own. Their start lines part them all the same.
  std::vector<std::string_view> groups;
  std::size_t from = 0;
  std::size_t to = 0;  // the group being gathered, empty while from == to
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto [in_from, out_from] = blocks[b];
    const std::size_t in_to = b + 1 < blocks.size() ? blocks[b + 1].first : input.size();
    const std::size_t out_to = b + 1 < blocks.size() ? blocks[b + 1].second : output.size();
    if (output.substr(out_from, out_to - out_from) == input.substr(in_from, in_to - in_from)) {
      continue;
    }
    if (from == to || out_from - to >= kGroupGap) {
      if (from != to) groups.push_back(output.substr(from, to - from));
      from = out_from;
    }
    to = out_to;
  }
  if (from != to) groups.push_back(output.substr(from, to - from));
  FormatOptions alone = options;
  alone.before_check = nullptr;
  for (const std::string_view group : groups) {
    if (run_pass(group, alone, false, {}).text != group) return false;
  }
  return true;
}

}  // namespace

FormatResult format_source(std::string_view code, const FormatOptions& options) {
  FormatResult result;
  const bool limited = !options.line_ranges.empty();
  std::vector<LineRange> ranges = options.line_ranges;
  // The check's pass reads the lines that the pass before it left as they were as that pass
  // read them, where it reads them in the same state: their scan is taken over.
  ScanMemo scan;
  // The check's pass lays out again only the blocks that changed (blocks.h), unless another
  // formatter's directives may hold regions over blocks: then it reads the whole text, and
  // takes over the scan of the lines that stayed.
  const bool anchors = options.layout == Layout::Anchors;
  const bool part_blocks = options.confirm && anchors && !limited && !mentions_directive(code);
  ScanMemo* const keep = options.confirm && anchors && !part_blocks ? &scan : nullptr;
  Pass pass = run_pass(code, options, limited, ranges, nullptr, keep, part_blocks);
  result.passes = 1;
  result.aligned_runs = pass.aligned_runs;
  result.unprotected_runs = pass.unprotected_runs;
  if (pass.text == code) {
    result.text = std::move(pass.text);
    return result;
  }
  // Where a pass may not be its own fixpoint: the tokens layout's spacing rules made other
  // tokens of a line it aligned, which the next pass groups and aligns by; or the pass fenced
  // lines, which the next reads as fresh, from their minimal gaps, and may lay out otherwise.
  // That pass is run as well, as a new run of marlet would (its own fences placed anew), as
  // often as it changes something.
  std::string current;
  bool settled = false;  // the last pass changed nothing
  while (pass.again && !settled && result.passes < kMostTokensPasses) {
    follow_ranges(ranges, pass.line_map);
    current = std::move(pass.text);
    pass = run_pass(current, options, limited, ranges, nullptr, keep, part_blocks);
    ++result.passes;
    settled = pass.text == current;
  }
  result.text = std::move(pass.text);
  if (!options.confirm || settled) return result;
  // The check: a second pass changes nothing.
  follow_ranges(ranges, pass.line_map);
  if (options.before_check) options.before_check(result.text);
  ++result.passes;
  const std::string_view input = result.passes == 2 ? code : std::string_view(current);
  if (part_blocks && blocks_stay(input, result.text, pass.blocks, options)) return result;
  const Pass check = run_pass(result.text, options, limited, ranges, keep);
  result.stable = check.text == result.text;
  return result;
}

}  // namespace marlet
