// marlet._native: the package's own entry to the core, for the command line and the API.
// Argument conversion only; the behaviour lives in core/format.h and core/strip.h, and the
// batch of file status for a walk that the cache answers in stats.h.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anchor_kinds.h"
#include "blocks.h"
#include "checked_format.h"
#include "format.h"
#include "generated.h"
#include "line_scan.h"
#include "python_lexer.h"
#include "reformatter.h"
#include "stats.h"
#include "strip.h"
#include "token_check.h"

namespace py = pybind11;

namespace {

const char* answer_name(marlet::TokenCheck answer) {
  switch (answer) {
    case marlet::TokenCheck::Equal:
      return "equal";
    case marlet::TokenCheck::Different:
      return "different";
    case marlet::TokenCheck::CannotTell:
      break;
  }
  return "cannot tell";
}

// The set of the kinds named in `names`; ValueError for a name that is none of them.
marlet::KindSet kind_set(const std::vector<std::string>& names) {
  marlet::KindSet set = 0;
  for (const std::string& name : names) {
    bool found = false;
    for (const marlet::KindRule& rule : marlet::kKinds) {
      if (name == rule.name) {
        set |= marlet::kind_bit(rule.kind);
        found = true;
      }
    }
    if (!found) throw py::value_error("align has no kind '" + name + "'");
  }
  return set;
}

std::vector<std::string> kind_names(bool defaults_only) {
  std::vector<std::string> names;
  for (const marlet::KindRule& rule : marlet::kKinds) {
    if (!defaults_only || rule.on_by_default) names.emplace_back(rule.name);
  }
  return names;
}

// What format_source gives: the core's result, and the token check's answer when it was
// asked for.
struct Formatted {
  marlet::FormatResult result;
  const char* tokens = nullptr;
};

// format_source(code, options) without the GIL, and with check_tokens the token check's
// answer in `*answer` (`code` views UTF-8 that the caller keeps alive).
marlet::FormatResult format_released(std::string_view code, const marlet::FormatOptions& options,
                                     bool check_tokens, marlet::TokenCheck* answer) {
  const py::gil_scoped_release release;
  if (!check_tokens) return marlet::format_source(code, options);
  return marlet::format_checked(code, options, {PY_MAJOR_VERSION, PY_MINOR_VERSION}, answer);
}

// The file system's bytes for a path given as a str (surrogates kept as the bytes they
// stand for, as os.fsencode does).
std::string fs_bytes(const py::handle& text) {
  py::object encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(text.ptr()));
  if (!encoded) throw py::error_already_set();
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded.ptr(), &data, &size) != 0) throw py::error_already_set();
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

PYBIND11_MODULE(_native, m) {
  m.doc() =
      "marlet's formatting entry: statement-level fences, line ranges, one pass and its check";

  py::class_<Formatted>(m, "FormatResult")
      .def_property_readonly("text",
                             [](const Formatted& f) -> const std::string& { return f.result.text; })
      .def_property_readonly("stable", [](const Formatted& f) { return f.result.stable; })
      .def_property_readonly("passes", [](const Formatted& f) { return f.result.passes; })
      .def_property_readonly("aligned_runs",
                             [](const Formatted& f) { return f.result.aligned_runs; })
      .def_property_readonly("unprotected_runs",
                             [](const Formatted& f) { return f.result.unprotected_runs; })
      .def_property_readonly("tokens", [](const Formatted& f) -> py::object {
        if (f.tokens == nullptr) return py::none();
        return py::str(f.tokens);
      });

  m.def(
      "format_source",
      [](std::string_view code, bool add_fmt_tag,
         const std::vector<std::pair<std::int64_t, std::int64_t>>& line_ranges, bool confirm,
         const std::string& layout, std::int64_t line_length,
         const std::optional<std::vector<std::string>>& align, bool check_tokens) {
        marlet::FormatOptions options;
        if (layout == "anchors") {
          options.layout = marlet::Layout::Anchors;
        } else if (layout == "tokens") {
          options.layout = marlet::Layout::Tokens;
        } else {
          throw py::value_error("layout must be 'anchors' or 'tokens', not '" + layout + "'");
        }
        if (line_length < 1) throw py::value_error("line_length must be at least 1");
        options.line_length = static_cast<std::size_t>(line_length);
        options.add_fmt_tag = add_fmt_tag;
        options.confirm = confirm;
        if (align) options.kinds = kind_set(*align);
        for (const auto& [first, last] : line_ranges) options.line_ranges.push_back({first, last});
        Formatted formatted;
        marlet::TokenCheck answer = marlet::TokenCheck::CannotTell;
        formatted.result = format_released(code, options, check_tokens, &answer);
        if (check_tokens && formatted.result.stable) formatted.tokens = answer_name(answer);
        return formatted;
      },
      py::arg("code"), py::kw_only(), py::arg("add_fmt_tag") = false,
      py::arg("line_ranges") = std::vector<std::pair<std::int64_t, std::int64_t>>(),
      py::arg("confirm") = true, py::arg("layout") = "anchors", py::arg("line_length") = 88,
      py::arg("align") = py::none(), py::arg("check_tokens") = false,
      "Reformat code in one pass whose output a second pass leaves alone (with confirm, that "
      "pass is run and `stable` says whether it changed nothing), in the 'anchors' layout (only "
      "the gaps at anchors of the kinds in align widened, by default those of "
      "align_kinds(True); no line made wider than line_length) or the 'tokens' layout; with "
      "add_fmt_tag, protect every aligned run where Black and Ruff keep the protection, and "
      "leave the other runs as they were. With line_ranges (1-based, inclusive), only runs "
      "that touch those lines change. With check_tokens, `tokens` is check_tokens(code, text) "
      "for a stable result (None otherwise).");

  m.def(
      "format_lf",
      [](const py::handle& code, bool anchors, std::int64_t line_length, bool add_fmt_tag,
         bool safe) -> py::object {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(code.ptr(), &size);
        if (data == nullptr) {  // not a str, or one with a lone surrogate: the caller's path
          PyErr_Clear();
          return py::none();
        }
        const std::string_view text(data, static_cast<std::size_t>(size));
        if (marlet::head_mentions_generated(text)) return py::none();  // the caller reads it
        if (line_length < 1) throw py::value_error("line_length must be at least 1");
        marlet::FormatOptions options;
        options.layout = anchors ? marlet::Layout::Anchors : marlet::Layout::Tokens;
        options.line_length = static_cast<std::size_t>(line_length);
        options.add_fmt_tag = add_fmt_tag;
        options.confirm = safe;
        Formatted formatted;
        marlet::TokenCheck answer = marlet::TokenCheck::CannotTell;
        formatted.result = format_released(text, options, safe, &answer);
        const std::string& out = formatted.result.text;
        if (!safe || (formatted.result.stable && answer == marlet::TokenCheck::Equal)) {
          if (out == text && PyUnicode_CheckExact(code.ptr()))
            return py::reinterpret_borrow<py::str>(code);
          return py::str(out.data(), out.size());
        }
        if (formatted.result.stable) formatted.tokens = answer_name(answer);
        return py::cast(std::move(formatted));
      },
      py::arg("code"), py::arg("anchors"), py::arg("line_length"), py::arg("add_fmt_tag"),
      py::arg("safe"),
      "format_source(code, ...) with positional arguments, for the API's common case: the "
      "text as a str when it needs nothing more (safe=False, or a stable result whose tokens "
      "check_tokens finds equal; code itself when nothing changed), otherwise the "
      "FormatResult with check_tokens=safe; None, and nothing done, when code has no UTF-8 form "
      "or its head mentions a mark of generated code (generated, do not edit, do not modify).");

  m.def(
      "stat_folders",
      [](const py::list& folders, std::size_t threads, bool compare) -> py::object {
        std::vector<marlet::FolderNames> named;
        named.reserve(folders.size());
        for (const py::handle& item : folders) {
          const std::size_t size = py::isinstance<py::tuple>(item) ? py::len(item) : 0;
          if (size != 2 && size != 4) {
            throw py::type_error("each folder is a (folder, names[, told, expected]) tuple");
          }
          py::tuple each = py::reinterpret_borrow<py::tuple>(item);
          named.push_back({fs_bytes(each[0]), fs_bytes(each[1])});
          if (size == 4) {
            named.back().told = each[2].cast<std::size_t>();
            named.back().expected = each[3].cast<std::string>();
          }
        }
        marlet::Stats stats;
        {
          py::gil_scoped_release released;
          stats = marlet::stat_folders(named, threads == 0 ? 1 : threads);
        }
        py::bytes fields(reinterpret_cast<const char*>(stats.fields.data()),
                         stats.fields.size() * sizeof(std::int64_t));
        if (!compare) return std::move(fields);
        return py::make_tuple(fields, py::bytes(stats.folders), py::bytes(stats.files));
      },
      py::arg("folders"), py::arg("threads") = 1, py::arg("compare") = false,
      "lstat of each (folder, names) pair's folder and then of each of its names "
      "(NUL-separated), in order, over at most `threads` threads without the GIL: seven "
      "native 64-bit integers each (mode, or minus the errno when lstat fails; inode, device, "
      "links, size, modification and status change times in nanoseconds). A folder given as "
      "(folder, names, told, expected) compares its names after the first `told` with "
      "`expected` (a size and a modification time each, as native 64-bit integers); with "
      "compare, (those integers, the worst verdict of each folder, the verdict of each "
      "compared file): 0 a regular file of one link as expected, 1 another regular file, 2 "
      "anything else.");

  m.def(
      "block_starts",
      [](std::string_view code, bool add_fmt_tag) {
        std::vector<std::string_view> lines;
        marlet::for_each_line(
            code, [&](std::string_view line) { lines.push_back(marlet::without_final_cr(line)); });
        std::vector<marlet::LineFacts> facts(lines.size());
        marlet::LineScan scan(lines, facts);
        marlet::scan_lines(scan);
        return marlet::block_starts(lines, facts, add_fmt_tag);
      },
      py::arg("code"), py::kw_only(), py::arg("add_fmt_tag") = false,
      "The lines (0-based) where the blocks of code start, each of which the anchors layout "
      "reads alone (with add_fmt_tag, as it protects runs): the check's pass lays out again "
      "only those that the pass changed.");

  m.def("strip_own", &marlet::strip_own, py::arg("code"),
        "code without marlet's own fence lines and its own `# fmt: skip` on definition "
        "headers; every other line stays as it is.");

  m.def("align_kinds", &kind_names, py::arg("defaults_only") = false,
        "The names of the kinds of anchors that the anchors layout lines up, in the order their "
        "runs are set; with defaults_only, those lined up unless align says otherwise.");

  m.def(
      "compare_tokens",
      [](std::string_view before, std::string_view after, std::pair<int, int> version) {
        return answer_name(
            marlet::compare_token_streams(before, after, {version.first, version.second}));
      },
      py::arg("before"), py::arg("after"), py::kw_only(),
      py::arg("version") = std::pair<int, int>(PY_MAJOR_VERSION, PY_MINOR_VERSION),
      "Compare the tokens that Python's tokenizer of version (major, minor) reads from both "
      "texts, comments and blank lines aside: 'equal', 'different' or 'cannot tell'. By "
      "default, the version is the running interpreter's.");

  m.def(
      "check_tokens",
      [](std::string_view before, std::string_view after) {
        return answer_name(marlet::compare_token_streams_up_to_newest(
            before, after, {PY_MAJOR_VERSION, PY_MINOR_VERSION}));
      },
      py::arg("before"), py::arg("after"),
      "The safety check's answer: 'equal' only when compare_tokens answers 'equal' under the "
      "running interpreter's rules and under those of the newest version it knows, so that "
      "code written for a newer Python is never changed in a way that Python reads "
      "differently; otherwise 'different' or 'cannot tell'.");

  m.def(
      "newest_known_version",
      [] {
        return std::pair<int, int>(marlet::kNewestKnownVersion.major,
                                   marlet::kNewestKnownVersion.minor);
      },
      "The newest Python version (major, minor) whose lexical rules compare_tokens knows.");

  m.def(
      "lex",
      [](std::string_view text, std::pair<int, int> version) {
        static constexpr const char* kKinds[] = {"indent", "newline", "name", "number",
                                                 "string", "op",      "end",  "unknown"};
        static_assert(
            sizeof(kKinds) / sizeof(kKinds[0]) == static_cast<int>(marlet::LexKind::Unknown) + 1,
            "one name per LexKind");
        std::vector<std::pair<std::string, std::string>> tokens;
        marlet::PythonLexer lexer(text, {version.first, version.second});
        for (;;) {
          const marlet::LexToken token = lexer.next();
          if (token.kind == marlet::LexKind::End) break;
          tokens.emplace_back(kKinds[static_cast<int>(token.kind)], std::string(token.text));
          if (token.kind == marlet::LexKind::Unknown) break;
        }
        return tokens;
      },
      py::arg("text"), py::kw_only(),
      py::arg("version") = std::pair<int, int>(PY_MAJOR_VERSION, PY_MINOR_VERSION),
      "The (kind, text) tokens that compare_tokens compares, for tests: kinds 'indent', "
      "'newline', 'name', 'number', 'string', 'op', and a final 'unknown' where the text leaves "
      "the rules it follows.");
}
