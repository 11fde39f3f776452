// The view's built-in style sheet: what every page gets before its own
// (element display types, table layout, default margins).
#pragma once

namespace web {

// An element missing from these rules falls back to the CSS initial display, inline, so a new
// block-level tag has to be added to the first list. The head, style and script rule keeps their
// text off the page. Margins in em follow the element's own font size: under a 16px parent, h2
// gets 24px text and 18px margins above and below. Cells inherit vertical-align from their row,
// and the row from its group, which is where middle comes from.
inline constexpr char kMasterCss[] = R"css(
html, body, div, p, h1, h2, h3, h4, h5, h6, ul, ol, li, dl, dt, dd, form, center,
blockquote, pre, hr, address, section, header, footer, nav, article { display: block; }
head, style, script, link, meta, title, template { display: none; }
body { margin: 8px; }
p { margin-top: 1em; margin-bottom: 1em; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 0.83em 0; font-weight: bold; }
b, strong, th { font-weight: bold; }
i, em, cite, var { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
center { text-align: center; }
pre { white-space: pre; font-family: monospace; }
ul, ol { margin: 1em 0; padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
li { display: list-item; }
a { color: #0000ff; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
br { display: block; }
hr { border-top: 1px solid #808080; margin: 0.5em 0; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
caption { display: table-caption; text-align: center; }
)css";

}  // namespace web
