// Printing through the print server (CUPS): the destinations and the default
// printer, and print jobs whose pages are drawn with Cairo onto a PDF that is
// then sent to a printer (or kept as a file, for a preview or print to file).
//
// Every call names the server it talks to; an empty name is the user's own
// (CUPS_SERVER, client.conf or the local scheduler). Calls block on the
// server and may be made from any thread; a PrintJob belongs to one thread.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace print {

struct Destination {
  std::string name;
  std::string info;  // the description the printer was given
  bool is_default = false;
};

// Printers and classes the server offers; empty when it cannot be reached.
std::vector<Destination> ListDestinations(const std::string& server = {});
// The server's default destination, if it has one.
std::optional<std::string> DefaultPrinter(const std::string& server = {});
// Makes `name` the server's default; needs the rights the server asks for
// this (CUPS's policy: a member of its system group). False on refusal.
bool SetDefaultPrinter(const std::string& name, const std::string& server = {});

enum class Orientation { kPortrait = 1, kLandscape = 2 };

// Paper in points; A4 unless given.
struct Paper {
  double width_pt = 595.28;
  double height_pt = 841.89;
};

class PrintJob {
 public:
  // The pages are portrait paper, or the same paper turned for landscape.
  PrintJob(std::string title, Orientation orientation, Paper paper = {});
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  bool ok() const { return surface_ != nullptr; }
  // Page size as drawn (already turned for landscape), in points.
  double page_width() const { return width_; }
  double page_height() const { return height_; }

  // A context for the next page, in points from the top left corner; valid
  // until EndPage().
  cairo_t* BeginPage();
  void EndPage();
  int page_count() const { return pages_; }

  // Finishes the document and sends it to `printer`; the job id, or 0 with
  // error() set. The job asks the printer for the orientation as well.
  int Submit(const std::string& printer, const std::string& server = {});
  // Finishes the document and keeps it at `path` instead.
  bool SaveAs(const std::filesystem::path& path);
  const std::string& error() const { return error_; }

 private:
  bool Finish();

  std::string title_;
  Orientation orientation_;
  double width_ = 0;
  double height_ = 0;
  std::filesystem::path pdf_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool finished_ = false;
  int pages_ = 0;
  std::string error_;
};

}  // namespace print
