/*
 * Talks to CUPS and draws print jobs into a temporary PDF. Each server call opens its own
 * connection through Connect, and the smart pointers close it and free the reply on every return
 * path. A PrintJob creates the PDF in its constructor and adds pages between BeginPage and
 * EndPage. Submit and SaveAs both go through Finish, which closes the document for good, so no
 * page can be added afterwards.
 */
#include "print/Print.h"

#include <cairo-pdf.h>
#include <cups/cups.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace print {
namespace fs = std::filesystem;

namespace {

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

// A connection to the named server (or the user's own); null on failure.
Http Connect(const std::string& server) {
  const char* host = server.empty() ? cupsServer() : server.c_str();
  // A name that starts with a slash is the path of a local socket, which has no port.
  int port = server.empty() || server[0] != '/' ? ippPort() : 0;
  // Opens a blocking connection and gives up after 30000 milliseconds.
  return Http(httpConnect2(host, port, nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
}

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

}  // namespace

std::vector<Destination> ListDestinations(const std::string& server) {
  std::vector<Destination> out;
  Http http = Connect(server);
  if (!http) return out;
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(http.get(), &dests);
  // This asks over a second connection of its own.
  auto fallback = DefaultPrinter(server);
  for (int i = 0; i < count; ++i) {
    // An instance is a saved set of options for a printer that is also listed without one, so
    // skipping it avoids duplicates.
    if (dests[i].instance) continue;
    Destination d;
    d.name = dests[i].name;
    if (const char* info = cupsGetOption("printer-info", dests[i].num_options, dests[i].options))
      d.info = info;
    d.is_default = fallback && *fallback == d.name;
    out.push_back(std::move(d));
  }
  cupsFreeDests(count, dests);
  return out;
}

std::optional<std::string> DefaultPrinter(const std::string& server) {
  Http http = Connect(server);
  if (!http) return std::nullopt;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-name");
  // cupsDoRequest frees the request itself, so only the response needs an owner.
  Ipp response(cupsDoRequest(http.get(), request, "/"));
  // The IPP success codes run up to this one; anything above it is an error.
  if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING)
    return std::nullopt;
  ipp_attribute_t* name = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
  if (!name) return std::nullopt;
  return std::string(ippGetString(name, 0, nullptr));
}

bool SetDefaultPrinter(const std::string& name, const std::string& server) {
  Http http = Connect(server);
  if (!http) return false;
  char uri[HTTP_MAX_URI];
  // Builds the URI with the printer name percent-encoded, so a space or slash in it cannot break
  // the path.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", name.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_SET_DEFAULT);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  Ipp response(cupsDoRequest(http.get(), request, "/admin/"));
  return response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_CONFLICTING;
}

PrintJob::PrintJob(std::string title, Orientation orientation, Paper paper)
    : title_(std::move(title)), orientation_(orientation) {
  // Sorting the sides first makes the result independent of how the paper was given: A4 is 595.28
  // wide in portrait and 841.89 in landscape.
  double shorter = std::min(paper.width_pt, paper.height_pt);
  double longer = std::max(paper.width_pt, paper.height_pt);
  width_ = orientation == Orientation::kLandscape ? longer : shorter;
  height_ = orientation == Orientation::kLandscape ? shorter : longer;
  std::string pattern = (fs::temp_directory_path() / "qv_print_XXXXXX").string();
  // Creates the file and writes its real name over the Xs in pattern.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    error_ = "cannot create the print file";
    return;
  }
  ::close(fd);
  // Set before the surface is made, so the destructor removes the file even if that fails.
  pdf_ = pattern;
  surface_ = cairo_pdf_surface_create(pdf_.c_str(), width_, height_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    // On failure cairo still returns a surface object that has to be released; the null pointer
    // then makes ok() false.
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    error_ = "cannot create the PDF surface";
    return;
  }
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title_.c_str());
  cr_ = cairo_create(surface_);
}

PrintJob::~PrintJob() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  std::error_code ec;
  if (!pdf_.empty()) fs::remove(pdf_, ec);
}

cairo_t* PrintJob::BeginPage() {
  if (!cr_ || finished_) return nullptr;
  // Paired with the restore in EndPage, so transforms, clips and colours set on one page do not
  // carry over to the next.
  cairo_save(cr_);
  return cr_;
}

void PrintJob::EndPage() {
  if (!cr_ || finished_) return;
  cairo_restore(cr_);
  cairo_show_page(cr_);
  ++pages_;
}

bool PrintJob::Finish() {
  if (!surface_) return false;
  if (!finished_) {
    finished_ = true;
    cairo_destroy(cr_);
    cr_ = nullptr;
    // Writes out the rest of the PDF; before this the file is incomplete and must not be sent or
    // copied.
    cairo_surface_finish(surface_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      error_ = "the PDF could not be written";
      return false;
    }
  }
  if (pages_ == 0) {
    error_ = "no page was drawn";
    return false;
  }
  return true;
}

int PrintJob::Submit(const std::string& printer, const std::string& server) {
  if (!Finish()) return 0;
  Http http = Connect(server);
  if (!http) {
    error_ = "the print server cannot be reached";
    return 0;
  }
  cups_option_t* options = nullptr;
  // The IPP values are 3 for portrait and 4 for landscape.
  int count = cupsAddOption("orientation-requested",
                            orientation_ == Orientation::kLandscape ? "4" : "3", 0, &options);
  int id =
      cupsPrintFile2(http.get(), printer.c_str(), pdf_.c_str(), title_.c_str(), count, options);
  cupsFreeOptions(count, options);
  if (id <= 0) error_ = cupsLastErrorString();
  return id;
}

bool PrintJob::SaveAs(const fs::path& path) {
  if (!Finish()) return false;
  std::error_code ec;
  fs::copy_file(pdf_, path, fs::copy_options::overwrite_existing, ec);
  if (ec) error_ = ec.message();
  return !ec;
}

}  // namespace print
