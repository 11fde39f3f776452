#include "whiteboard/pane/PaneTexts.h"

#include <map>

#include "whiteboard/CanvasHost.h"

namespace whiteboard::pane {

std::string PaneText(unsigned id) {
  static const std::map<unsigned, std::string> kTable = {
      {1110, "Selection Tool"},
      {1111, "Pen Tool"},
      {1112, "Marker Tool"},
      {1113, "Delete Tool"},
      {1114, "Ballon Tool"},
      {1115, "Text Tool"},
      {1116, "Pointer Tool"},
      {1117, "Arrow Tool"},
      {1118, "Image Tool"},
      {1119, "Line Tool"},
      {1120, "Ellipse Tool"},
      {1121, "RoundRectangle Tool"},
      {1122, "Rectangle Tool"},
      {1123, "Polygon Tool"},
      {1124, "Bezier Tool"},
      {1125, "Show Grid\nHide Grid"},
      {1142, "Capture Tool"},
      {1143, "Clear Marks"},
      {57511, "FillColor"},
      {57513, "Font Setting"},
      {57514, "FontStyle"},
      {57516, "LineStyle"},
      {57517, "LineColor"},
      {57521, "Shape"},
      {57571, "FontColor"},
      {kTextNoPermissionToClose,
       "You do not have the permission to close the document created by other users."},
      {kTextCloseCurrentFirst, "Please close the current document before opening a new one."},
      {kTextSaveChanges, "Do you want to save the changes you made to %s' document? "},
      {kTextReallyClose, "Do you really want to close the '%s' document?"},
      {kTextColorSetting, "Color Setting"},
      {kTextClose, "关闭"},
      {kTextDocumentName, "%s 's Document"},
      {kTextPage, "Page %d"},
      {kTextOpenFilter,
       "Quorvane Whiteboard Document(*.qwb)|*.qwb|Microsoft Office "
       "Document(*.doc;*.docx;*.ppt;*.pptx;*.xls;*.xlsx)|*.doc;*.docx;*.ppt;*.pptx;*.xls;*.xlsx|"
       "Image Format(*.jpg;*.bmp;*.png;*.tif)|*.tif;*.tiff;*.bmp;*.jpg;*.png;*.emf|May support "
       "other file formats|*.pdf;*.wps;*.rtf;*.dwg||"},
  };
  // The pages' own texts (their menu, picture and board-file texts) are
  // the same library's: one table for every id the whiteboard asks for.
  auto it = kTable.find(id);
  return it == kTable.end() ? whiteboard::LibraryText(id) : it->second;
}

namespace {

// Replaces the first "%s"/"%d" (whichever comes first) with `value`; the
// text is never used as a format string, so a "%" in a name does no harm.
std::string ReplaceFirst(const std::string& format, const std::string& value) {
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] == '%' && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      return format.substr(0, i) + value + format.substr(i + 2);
    }
  }
  return format;
}

}  // namespace

std::string FormatText(const std::string& format, const std::string& value) {
  return ReplaceFirst(format, value);
}

std::string FormatText(const std::string& format, int value) {
  return ReplaceFirst(format, std::to_string(value));
}

std::string FormatText(const std::string& format, int first, int second) {
  const std::string once = ReplaceFirst(format, std::to_string(first));
  // The second value goes after the first one's text.
  const size_t at = format.find('%');
  const size_t prefix = at == std::string::npos ? once.size() : at + std::to_string(first).size();
  return once.substr(0, prefix) + ReplaceFirst(once.substr(prefix), std::to_string(second));
}

}  // namespace whiteboard::pane
