#pragma once

// Lines on both sides of the heading rule, shared by every place that recognises headings.
namespace NBTest {

struct HeadingLine {
    const char* line;
    int level; // 0: not a heading
    const char* text;
};

inline constexpr HeadingLine headingLines[] = {
    {"# ", 1, ""},
    {"##  a", 2, " a"},
    {"# x #", 1, "x #"},
    {"###### 六级", 6, "六级"},
    {"# 标题 ", 1, "标题 "},
    {"#", 0, ""},
    {"#\tx", 0, ""},
    {" # x", 0, ""},
    {"####### x", 0, ""},
    {"#标题", 0, ""},
    {"", 0, ""},
    {"x # y", 0, ""},
};

} // namespace NBTest
