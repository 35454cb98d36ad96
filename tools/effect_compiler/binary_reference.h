// The tables of docs/effect-binary.md made from the format's statement: the node
// record, the feature bits, each feature's section and the reader's refusals
// (include/node_features.h, include/format_items.h, include/effect_format.h).
#pragma once

#include <string>

namespace effect_compiler {

// Markdown, ending in a newline.
std::string BinaryReferenceText();

// The markers the generated tables stand between in docs/effect-binary.md.
constexpr const char* kBinaryReferenceBegin = "<!-- binary tables: made by binary_doc from the format's statement -->";
constexpr const char* kBinaryReferenceEnd = "<!-- end of the binary tables -->";

}  // namespace effect_compiler
