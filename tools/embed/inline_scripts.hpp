#pragma once
// The inline scripts of an HTML file, whose hashes its content security policy must name.
#include <string>
#include <string_view>
#include <vector>

namespace brenvo::tools {

// The text of every <script> element without a "src" attribute whose type is a JavaScript
// type, "module" or absent, in document order. Comments are skipped.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace brenvo::tools
