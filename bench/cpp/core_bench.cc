// Throughput of the core alone, in bytes per second: tokenize, format_tokens, reformat_lines and
// reformat_buffer over one corpus of Python source.
//
//   MARLET_CORPUS=/path/to/corpus.py ./core_bench
//
// The corpus is one file (bench/corpus.py --write-corpus FILE makes one from the standard
// library); without it a synthetic module is used.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "python_line_tokenizer.h"

using marlet::PythonLineTokenizer;
using marlet::TokenList;

namespace {

// Fallback corpus used when MARLET_CORPUS is unset. It is one small module with dict entries,
// annotations, defaults, a trailing comment and a docstring holding a blank line, repeated until
// it is large.
std::string synthetic_corpus() {
  const std::string module =
      "import os\n"
      "\n"
      "DEFAULTS = {\n"
      "    'host': 'localhost',\n"
      "    'port': 8080,\n"
      "    'timeout': 30.0,\n"
      "}\n"
      "\n"
      "class Point:\n"
      "    def __init__(self, x=0, y=0):\n"
      "        self.x = x\n"
      "        self.y_pos = y  # the ordinate\n"
      "\n"
      "    def norm(self) -> float:\n"
      "        if not self.x: return abs(self.y_pos)\n"
      "        return (self.x ** 2 + self.y_pos ** 2) ** 0.5\n"
      "\n"
      "def parse(text: str, *, strict: bool = False) -> list[str]:\n"
      "    \"\"\"Split text into words.\n"
      "\n"
      "    Blank lines in here stay as they are.\n"
      "    \"\"\"\n"
      "    words = [w.strip() for w in text.split(',') if w]\n"
      "    return sorted(words, key=lambda w: (len(w), w))\n";
  std::string corpus;
  while (corpus.size() < (8u << 20)) corpus += module;
  return corpus;
}

const std::string& corpus() {
  // The text is built once, on first use, and the same text is shared by all four benchmarks.
  // Binary mode keeps any "\r\n" bytes, so the bytes counted are the file's own. A path that
  // cannot be opened yields an empty corpus.
  static const std::string text = [] {
    if (const char* path = std::getenv("MARLET_CORPUS")) {
      std::ifstream in(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return synthetic_corpus();
  }();
  return text;
}

// Splits on '\n' and drops it. A final newline adds no empty last line, because the loop stops
// once start reaches the size: "a\n\nb\n" gives "a", "", "b". A '\r' before a '\n' stays at the
// end of its line.
const std::vector<std::string>& corpus_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    std::string_view text(corpus());
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      out.emplace_back(text.substr(start, end - start));
      // Without a trailing newline, start goes one past the size here, which also ends the loop.
      start = end + 1;
    }
    return out;
  }();
  return lines;
}

void BM_tokenize(benchmark::State& state) {
  const PythonLineTokenizer t;
  for (auto _ : state) {
    for (const std::string& line : corpus_lines()) benchmark::DoNotOptimize(t.tokenize(line));
  }
  // Throughput counts the whole corpus each iteration, newlines included, even though the lines
  // passed to tokenize hold none.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

void BM_format_tokens(benchmark::State& state) {
  const PythonLineTokenizer t;
  std::vector<TokenList> lines;
  // Tokens are made before the timed loop, so only format_tokens is measured.
  for (const std::string& line : corpus_lines()) lines.push_back(t.tokenize(line));
  for (auto _ : state) {
    for (const TokenList& tokens : lines) benchmark::DoNotOptimize(t.format_tokens(tokens));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

void BM_reformat_lines(benchmark::State& state) {
  const PythonLineTokenizer t;
  for (auto _ : state) benchmark::DoNotOptimize(t.reformat_lines(corpus_lines()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

void BM_reformat_buffer(benchmark::State& state) {
  const PythonLineTokenizer t;
  // Takes the whole buffer rather than the split lines, so any splitting reformat_buffer does is
  // timed as well.
  for (auto _ : state) benchmark::DoNotOptimize(t.reformat_buffer(corpus()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

// Times are shown in milliseconds per pass over the corpus; the bytes per second come from
// SetBytesProcessed.
BENCHMARK(BM_tokenize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_format_tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reformat_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reformat_buffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
