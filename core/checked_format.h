// format_source together with the token check of its result, as the API's safe mode asks for
// both in one call: the input's lexing, which the check needs whatever the layout makes of it,
// runs on a thread of its own beside the layout where the input is long enough to pay for one.
#pragma once

#include <cstddef>
#include <string_view>

#include "format.h"
#include "token_check.h"

namespace marlet {

// Inputs of at least this many bytes are lexed beside the layout; shorter ones after it.
inline constexpr std::size_t kLexBesideBytes = 8 * 1024;

// format_source(code, options), and in `*tokens`, for a stable result,
// compare_token_streams_up_to_newest(code, result.text, running) (left as it is otherwise).
FormatResult format_checked(std::string_view code, const FormatOptions& options,
                            PythonVersion running, TokenCheck* tokens);

}  // namespace marlet
