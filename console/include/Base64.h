#pragma once

#include <string>
#include <string_view>

// Decodes standard Base64 ("=" counts as zero bits). The result is the decoded text up to its first
// zero byte, the way credentials are read.
std::string Base64DecodeText(std::string_view encoded);
