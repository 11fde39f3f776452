// XPS documents drawn page by page into a PDF (libgxps on a Cairo PDF
// surface), so they are rendered like any other document.
#pragma once

#include <filesystem>

namespace docconv {

// False when the file is no readable XPS document or the PDF is not written.
bool XpsToPdf(const std::filesystem::path& xps, const std::filesystem::path& pdf, int max_pages);

}  // namespace docconv
