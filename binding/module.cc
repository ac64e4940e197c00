// The _marlet extension module: argument conversion and the method table, nothing else.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "python_line_tokenizer.h"

namespace py = pybind11;
using marlet::PythonLineTokenizer;

// Each Python method binds a PythonLineTokenizer member directly. pybind11/stl.h converts its
// vector and string arguments and results to and from Python lists and str.
PYBIND11_MODULE(_marlet, m) {
  m.doc() = "A module that wraps PythonLineTokenizer using pybind11";

  // Only the default constructor is exposed. In join_tokens and the two reformat methods, the
  // keyword defaults (empty widths and justifications, false flags) apply when Python omits those
  // arguments; the other methods take every argument positionally.
  py::class_<PythonLineTokenizer>(m, "PythonLineTokenizer")
      .def(py::init<>())
      .def("tokenize", &PythonLineTokenizer::tokenize, "Tokenize a single line of Python code")
      .def("format_tokens", &PythonLineTokenizer::format_tokens,
           "Format tokens by prepending delimiters based on Quorl-like spacing heuristics")
      .def("join_tokens", &PythonLineTokenizer::join_tokens, py::arg("tokens"),
           py::arg("widths") = std::vector<std::int32_t>(),
           py::arg("justifications") = std::vector<char>(), py::arg("skip_formatting") = false,
           "Join tokens into a valid Python code line using Quorl-like heuristics. If "
           "skip_formatting is true, assume tokens are already formatted.")
      .def("tokens_match", &PythonLineTokenizer::tokens_match,
           "Compare two token vectors using wildcards for identifiers, strings, and numerics")
      .def("reformat_buffer", &PythonLineTokenizer::reformat_buffer, py::arg("code"),
           py::arg("add_fmt_tag") = false, py::arg("debug") = false,
           "Reformat a code buffer, grouping lines with matching token patterns and indentation "
           "into blocks and aligning them into evn columns.")
      .def("reformat_lines", &PythonLineTokenizer::reformat_lines, py::arg("lines"),
           py::arg("add_fmt_tag") = false, py::arg("debug") = false,
           "Reformat a code buffer (given as a vector of lines) by grouping lines with matching "
           "token patterns and indentation into blocks and aligning them into evn columns.");
}
