#pragma once
// The dialog templates' captions and control texts are translated where the
// controls are made, in a context of their own. The templates hold plain
// English; this list names the texts for lupdate.

#include <string_view>
#include <vector>

inline constexpr const char* kTemplateContext = "Template";

// Every caption and control text of the templates that has words to
// translate (the About box's version and copyright lines have none).
const std::vector<std::string_view>& TemplateTexts();
