// The whiteboard library's own texts (its string table) and the fixed
// messages it shows. A host replaces the table texts through GetString.
#pragma once

#include <string>

namespace whiteboard::pane {

inline constexpr unsigned kTextNoPermissionToClose = 57429;
inline constexpr unsigned kTextCloseCurrentFirst = 57433;
inline constexpr unsigned kTextSaveChanges = 57477;
inline constexpr unsigned kTextReallyClose = 57478;
inline constexpr unsigned kTextColorSetting = 57523;
inline constexpr unsigned kTextClose = 57534;
inline constexpr unsigned kTextDocumentName = 57568;
inline constexpr unsigned kTextPage = 57569;
inline constexpr unsigned kTextOpenFilter = 57615;

inline constexpr const char* kOpeningText = "正在打开文档，请稍候...";
inline constexpr const char* kNotYourDocumentText = "这不是您建立的文档,您不能清空!!!";
inline constexpr const char* kReallyClearText = "真的要清空当前页的所有内容吗?";
inline constexpr const char* kPictureOpenFailedText = "打开图片失败";
inline constexpr const char* kEmfNotReadText =
    "无法打开 EMF 图片：白板不能读取这种格式，请先将它另存为 PNG 或 JPEG 图片再打开。";
inline constexpr const char* kPictureTooLargeText = "单张图片大小不得超过3MB";
inline constexpr const char* kInvalidTiffText = "无效TIFF文件";
inline constexpr const char* kPageLimitText = "您的文档页数超过了%d页，超出的部分将无法显示.";
inline constexpr const char* kPageCapText =
    "免费会议只能显示文档前%d页，VIP会议可显示最多%d页文档内容，如有需要建议升级账号为VIP.";
inline constexpr const char* kOfficeFailedText =
    "共享文档失败，请确保您已经安装功能正常的 Microsoft Office (code=%d)";
inline constexpr const char* kShareFailedText = "共享文档失败 (code=%d)";
// The office suite that turns documents into pages is not installed.
inline constexpr const char* kOfficeMissingText =
    "共享文档失败: 没有找到办公软件 LibreOffice (soffice)，请先安装 LibreOffice 再共享 Word、Excel "
    "或 PowerPoint 文档。";
inline constexpr const char* kEmptyDocumentText = "文档为空";
inline constexpr const char* kChooseFolderTitle = "请选择保存目录：";
inline constexpr const char* kPreviewOpenText = "请关闭打印预览窗口";

// The text of ids the table lacks.
inline constexpr const char* kMissingText = "?????";
// The table text of `id`; kMissingText for ids the table lacks.
std::string PaneText(unsigned id);
// A text with one "%s" (or "%d") filled in; other text is kept as it is.
std::string FormatText(const std::string& format, const std::string& value);
std::string FormatText(const std::string& format, int value);
std::string FormatText(const std::string& format, int first, int second);

}  // namespace whiteboard::pane
