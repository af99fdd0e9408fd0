#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"

namespace lumen {

// The document builder behind the readers of json_reader.hpp.

enum class RepeatedKeys { marked, last_wins };

// Keys parsed from JSON text are valid UTF-8, so they never begin with this byte.
inline constexpr char kDuplicateMark = '\xFF';

std::string duplicate_mark(std::string_view key);

// The document `text` holds, as far as `outline` keeps it (all of it when null), with repeated
// keys handled as `repeated` says and containers deeper than kMostJsonDepth as `deep` says; none
// when the text is malformed, nests too deep for `deep` or an outline's `each` refuses an element.
std::optional<nlohmann::json> build_document(std::string_view text, RepeatedKeys repeated, const JsonOutline* outline,
                                             DeepValues deep);

}  // namespace lumen
