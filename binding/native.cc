// marlet._native: the package's own entry to the core, for the command line and the API.
// Argument conversion only; the behaviour lives in core/format.h.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "format.h"

namespace py = pybind11;

PYBIND11_MODULE(_native, m) {
  m.doc() = "marlet's formatting entry: statement-level fences, line ranges and the fixpoint";

  py::class_<marlet::FormatResult>(m, "FormatResult")
      .def_readonly("text", &marlet::FormatResult::text)
      .def_readonly("stable", &marlet::FormatResult::stable)
      .def_readonly("passes", &marlet::FormatResult::passes)
      .def_readonly("aligned_runs", &marlet::FormatResult::aligned_runs)
      .def_readonly("unprotected_runs", &marlet::FormatResult::unprotected_runs);

  m.def(
      "format_source",
      [](std::string_view code, bool add_fmt_tag,
         const std::vector<std::pair<std::int64_t, std::int64_t>>& line_ranges, int max_passes) {
        marlet::FormatOptions options;
        options.add_fmt_tag = add_fmt_tag;
        options.max_passes = max_passes;
        for (const auto& [first, last] : line_ranges) options.line_ranges.push_back({first, last});
        return marlet::format_source(code, options);
      },
      py::arg("code"), py::kw_only(), py::arg("add_fmt_tag") = false,
      py::arg("line_ranges") = std::vector<std::pair<std::int64_t, std::int64_t>>(),
      py::arg("max_passes") = 4,
      "Reformat code until a pass changes nothing; with add_fmt_tag, fence every aligned run "
      "where Black and Ruff keep the fence, and leave the other runs as they were. With "
      "line_ranges (1-based, inclusive), only runs that touch those lines change.");
}
