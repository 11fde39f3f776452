// Opening a file into the user's own canvas: board files, single pictures,
// multi-page TIFF files, and documents converted page by page on the
// conversion thread (20 pages a job, newest request first).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "com/Com.h"
#include "com/OfficeExport.h"
#include "docconv/PdfPages.h"
#include "docconv/TiffFrames.h"
#include "gdi/Codec.h"
#include "os/CodePage.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/WaitCursor.h"
#include "mfc/FileDialog.h"
#include "whiteboard/pane/WhiteBoardPane.h"

using namespace whiteboard::pane;
namespace fs = std::filesystem;

namespace whiteboard::pane {

// Packs the record as a little-endian path field in bytes 0 to 519 and the page count in bytes 520
// to 523. DecodeDocumentInfo reads the same layout, so the two must change together. An over-long
// path gives an empty vector, which the decoder refuses by its size.
std::vector<uint8_t> EncodeDocumentInfo(const DocumentInfo& info) {
  const std::u16string path = os::Utf8ToUtf16(info.path.string());
  // 259 units and the terminating zero fit in the 520-byte field; a longer
  // path is not cut (it would name another file): no record.
  if (path.size() > 259) return {};
  std::vector<uint8_t> bytes(kDocumentInfoSize, 0);
  const size_t units = path.size();
  // Low byte first: the letter A (0x0041) is stored as 41 00. The buffer starts zeroed, so the
  // unit after the last one copied is already the terminator.
  for (size_t i = 0; i < units; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(path[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(path[i] >> 8);
  }
  const uint32_t pages = static_cast<uint32_t>(info.pages);
  // 300 pages (0x12C) become 2C 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[520 + i] = static_cast<uint8_t>(pages >> (8 * i));
  return bytes;
}

// Accepts a record only if its size is exact, the path is terminated within its 260 units and the
// page count is in range. An empty path and a count of zero both pass, so callers must cope with
// them.
std::optional<DocumentInfo> DecodeDocumentInfo(std::span<const uint8_t> bytes) {
  if (bytes.size() != kDocumentInfoSize) return std::nullopt;
  std::u16string path;
  size_t i = 0;
  for (; i < 260; ++i) {
    const char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (unit == 0) break;
    path.push_back(unit);
  }
  if (i == 260) return std::nullopt;  // no terminating zero
  DocumentInfo info;
  info.path = fs::path(os::Utf16ToUtf8(path));
  uint32_t pages = 0;
  for (int b = 0; b < 4; ++b) pages |= static_cast<uint32_t>(bytes[520 + b]) << (8 * b);
  info.pages = static_cast<int32_t>(pages);
  // A stored count with the top bit set turns negative in the signed conversion, so the lower
  // bound catches it.
  if (info.pages < 0 || info.pages > kDocumentPageLimit) return std::nullopt;
  return info;
}

}  // namespace whiteboard::pane

namespace {

// The character is taken as unsigned char because tolower is undefined for negative values, which
// plain char can hold for non-ASCII bytes.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Checks the size before reading, so a file over the limit is never loaded; a file of exactly the
// limit is accepted. When the size check or the opening fails, the output vector is left as it
// was.
bool ReadBytes(const fs::path& path, std::vector<uint8_t>& out, uintmax_t limit) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (error || size > limit) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The page picture is handed over as encoded bytes, so the bitmap goes through PNG first. Null
// means there was no bitmap or it could not be encoded; callers pass that null on to PlacePage,
// which treats it as a page without a picture.
std::unique_ptr<XToolBackground> BackgroundFromBitmap(const gdi::Bitmap& bitmap) {
  std::vector<uint8_t> png;
  if (bitmap.IsNull() ||
      gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 0, png) != gdi::CodecError::None) {
    return nullptr;
  }
  auto background =
      std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size()));
  return background;
}

// The importers use this as their test for a picture that did not load: a background with no width
// or no height has nothing to show.
bool IsEmptyBackground(const XToolBackground& background) {
  whiteboard::RectF bounds;
  background.GetBounds(bounds, false);
  return bounds.Width <= 0 || bounds.Height <= 0;
}

// Page numbers travel with the picture as one value: the page in the low
// word, the loading limit in the high word.
constexpr int kPageDpi = 150;

}  // namespace

// One piece of work handed from the conversion thread to the UI thread. It lives on the stack of
// SendToUi while deliveries_ holds only a pointer to it, and done is written and read under lock_.
struct CWhiteBoardPane::Delivery {
  std::function<void()> work;
  bool done = false;
};

// ---- Opening -------------------------------------------------------------

int CWhiteBoardPane::PrepareToOpenDocument() {
  // The flag is both test and claim: a return of 1 means the caller now holds it and must see that
  // it is cleared on each way out, or later attempts to open end in this message.
  if (opening_) {
    MessageBox(kOpeningText, Buttons::kOk);
    return 0;
  }
  opening_ = 1;
  return 1;
}

void CWhiteBoardPane::OpenDocumentFinished() { opening_ = 0; }

fs::path CWhiteBoardPane::ChooseFileToOpen(const std::string& filter) {
  return mfc::AskFileToOpen(window_, filter);
}

// Claims the opening flag before asking for a file and gives it back when the user's canvas
// already exists or the dialog is cancelled. Past that point OpenDocument is responsible for the
// flag.
void CWhiteBoardPane::OnBtnOpen() {
  if (!CanOperate(Guid{}, 0)) return;
  if (!PrepareToOpenDocument()) return;
  if (FindCanvas(userId_)) {
    opening_ = 0;
    MessageBox(GetString(kTextCloseCurrentFirst), Buttons::kOk);
    return;
  }
  const fs::path chosen = ChooseFileToOpen(GetString(kTextOpenFilter));
  if (chosen.empty()) {
    OpenDocumentFinished();
    return;
  }
  std::string extension = chosen.extension().string();
  // Drops the leading dot, so ".PDF" is passed on as "PDF"; OpenDocument puts it in lower case.
  if (!extension.empty()) extension.erase(0, 1);
  OpenDocument(chosen.string().c_str(), extension.c_str());
}

// Routes by extension. Boards, pictures and TIFF files are loaded before the call returns, while
// other files only get a job queued here, which PumpConversion starts later. A return of 1 for
// those means queued, not converted.
int CWhiteBoardPane::OpenDocument(const char* path, const char* extension) {
  if (FindCanvas(userId_)) {
    MessageBox(GetString(kTextCloseCurrentFirst), Buttons::kOk);
    opening_ = 0;
    return 0;
  }
  if (!path) {
    opening_ = 0;
    return 0;
  }
  // Set here too, so the flag also holds for a caller that did not go through
  // PrepareToOpenDocument.
  opening_ = 1;
  documentPath_ = path;
  documentExtension_ = Lower(extension ? extension : "");
  const std::string& ext = documentExtension_;
  int result = 0;
  if (ext == "qwb") {
    if (BoardCanvas* canvas = AddCanvas(GetUserNameA().c_str(), userId_, 0)) {
      if (canvas->LoadBoard(documentPath_)) {
        SelectCanvas(userId_);
      } else {
        RemoveCanvas(userId_);  // a damaged board leaves nothing behind
      }
    }
  } else if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "exif" || ext == "bmp" ||
             ext == "wmf" || ext == "emf") {
    ImportPicture(documentPath_);
  } else if (ext == "tif" || ext == "tiff") {
    result = ImportTiff(documentPath_);
  } else {
    // A cancel flag left set would keep PumpConversion from starting the job queued below.
    cancel_ = false;
    // The first job covers pages 1 to kConversionWindow and is marked as the first job, which
    // makes Ravelstow lay out the blank pages and store the document record.
    ConvertJob job{1, kConversionWindow, true, false};
    if (ext == "xls" || ext == "xlsx") {
      job.sheet = true;
    } else if (!(ext == "doc" || ext == "docx" || ext == "ppt" || ext == "pps" || ext == "pptx" ||
                 ext == "ppsx" || ext == "pdf" || ext == "xps")) {
      // A count of 0 becomes "all pages from the first" in Ravelstow. ConvertDocPage turns down
      // extensions it does not know, so this one job has to cover the whole document.
      job.count = 0;  // the converter decides what the file is
    }
    QueueJob(job);
    return 1;  // the opening flag stays until the conversion thread ends
  }
  if (result == 0) opening_ = 0;
  return result;
}

void CWhiteBoardPane::ImportPicture(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (error) {
    MessageBox(kPictureOpenFailedText, Buttons::kOk);
    return;
  }
  // The size is checked before the picture object is built, so an oversized file is refused
  // without being loaded.
  if (size > kMaxPictureFileBytes) {
    MessageBox(kPictureTooLargeText, Buttons::kOk);
    return;
  }
  auto background = std::make_unique<XToolBackground>(path.string());
  if (IsEmptyBackground(*background)) {
    // Unreadable: said so, rather than nothing happening. EMF has no reader
    // here at all.
    MessageBox(Lower(path.extension().string()) == ".emf" ? kEmfNotReadText
                                                          : kPictureOpenFailedText,
               Buttons::kOk);
    return;
  }
  PlacePage(1, 1, std::move(background));
}

// Places the frames one after another on the calling thread, cutting the count to the page cap
// first. With a cap of 10, a 12-frame file brings up the notice and gives pages 1 to 10. Returns 1
// only when cancelled part way.
int CWhiteBoardPane::ImportTiff(const fs::path& path) {
  docconv::TiffFrames frames(path);
  if (frames.FrameCount() == 0) {
    MessageBox(kInvalidTiffText, Buttons::kOk);
    return 0;
  }
  int n = frames.FrameCount();
  if (IsDocPageLimited() && GetMaxPagesNum() < n) {
    ShowReachMaxPageMessageBox(GetMaxPagesNum(), kDocumentPageLimit);
    n = GetMaxPagesNum();
  } else if (!IsDocPageLimited() && n > kDocumentPageLimit) {
    MessageBox(FormatText(kPageLimitText, kDocumentPageLimit), Buttons::kOk);
    n = kDocumentPageLimit;
  }
  for (int i = 1; i <= n; ++i) {
    // Pages count from 1 but frames from 0, so page 1 takes frame 0.
    auto background = BackgroundFromBitmap(frames.Frame(i - 1));
    if (background && IsEmptyBackground(*background)) background.reset();
    PlacePage(i, n, std::move(background));
    if (cancel_) return 1;
  }
  return 0;
}

void CWhiteBoardPane::ShowReachMaxPageMessageBox(int shown, int max) {
  MessageBox(FormatText(kPageCapText, shown, max), Buttons::kOk);
}

// Every imported picture or page except a board file ends up here. The user's canvas is created
// with the first page, as a slide canvas for ppt and pptx. A null background stands for a page
// whose picture is not there, and a loadingLimit of 0 means the page is never marked as waiting.
void CWhiteBoardPane::PlacePage(int number, int loadingLimit,
                                std::unique_ptr<XToolBackground> background) {
  const bool slides = documentExtension_ == "ppt" || documentExtension_ == "pptx";
  BoardCanvas* own = FindCanvas(userId_);
  if (!own) own = AddCanvas(GetUserNameA().c_str(), userId_, slides ? 1 : 0);
  if (!own) return;
  const bool empty = background == nullptr;
  if (!own->AddImagePage(number, std::move(background))) return;
  // Only pages the current job will draw are marked: with a limit of 20, blank page 20 is marked
  // and page 21 is not. SetPageWaiting counts from 0, hence the minus one.
  if (empty && loadingLimit > 0 && number <= loadingLimit) own->SetPageWaiting(number - 1, true);
  // The canvas is selected once, when its first page arrives, so later pages do not pull the user
  // back to it.
  if (own->PageCount() == 1) SelectCanvas(userId_);
}

// ---- The document folder ----------------------------------------------------

fs::path CWhiteBoardPane::DocumentFolder() {
  const std::string data = GetDataPath();
  // An empty result tells callers that there is nowhere to keep a document, and they then skip
  // storing, restoring or deleting one.
  if (data.empty()) return {};
  return fs::path(data) / "document";
}

// Points the pane back at the stored copy, so that ConvertDocPage and PumpConversion can go on
// with later pages. It queues nothing itself. The canvas must not be null, and the pane's state
// stays untouched when the record is missing or refused.
void CWhiteBoardPane::RestoreDocumentInfo(BoardCanvas* canvas) {
  const fs::path folder = DocumentFolder();
  if (folder.empty()) return;
  std::vector<uint8_t> bytes;
  if (!ReadBytes(folder / "document.info", bytes, kDocumentInfoSize)) return;
  auto info = DecodeDocumentInfo(bytes);
  if (!info) return;
  documentPath_ = info->path;
  std::string extension = info->path.extension().string();
  documentExtension_ = extension.empty() ? std::string() : Lower(extension.substr(1));
  documentPages_ = info->pages;
  if (documentExtension_ == "ppt" || documentExtension_ == "pptx") canvas->SetSlides(true);
}

void CWhiteBoardPane::DiscardDocument() {
  // CancelConvert clears documentPath_, so whether a document was open has to be noted before the
  // call. Cancelling comes first so that the conversion thread is finished with the file before it
  // is deleted.
  const fs::path saved = documentPath_;
  CancelConvert();
  const fs::path folder = DocumentFolder();
  std::error_code error;
  if (!saved.empty() && !folder.empty() && fs::is_directory(folder, error)) {
    std::vector<uint8_t> bytes;
    if (ReadBytes(folder / "document.info", bytes, kDocumentInfoSize)) {
      if (auto info = DecodeDocumentInfo(bytes)) {
        // Only the copy the pane made itself, inside its own folder.
        if (info->path.parent_path() == folder) fs::remove(info->path, error);
      }
    }
    // The record goes even when it could not be decoded, so a damaged one is not met again.
    fs::remove(folder / "document.info", error);
  }
  documentPath_.clear();
  documentPages_ = 0;
}

// ---- The job queue -------------------------------------------------------------

void CWhiteBoardPane::QueueJob(ConvertJob job) {
  std::lock_guard<std::mutex> hold(lock_);
  // New jobs go to the front and PumpConversion takes from the front, so the latest request is
  // served first.
  jobs_.push_front(job);
}

std::vector<ConvertJob> CWhiteBoardPane::QueuedJobs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return {jobs_.begin(), jobs_.end()};
}

bool CWhiteBoardPane::IsConverting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return running_;
}

// Asks for a range of later pages. The request is dropped if the running job already covers its
// first page: while pages 1 to 20 are being drawn, a request for 15 is ignored and one for 21 is
// queued.
void CWhiteBoardPane::ConvertDocPage(int first, int count) {
  const std::string& ext = documentExtension_;
  if (!(ext == "ppt" || ext == "pptx" || ext == "doc" || ext == "docx" || ext == "pdf" ||
        ext == "xps")) {
    return;
  }
  if (cancel_) return;
  const int runFirst = runningFirst_;
  const int runCount = runningCount_;
  if (runFirst <= first && first < runFirst + runCount) return;
  // A running job with a count of 0 converts everything, so there is nothing left to ask for.
  if (runFirst > 0 && runCount == 0) return;
  if (BoardCanvas* own = FindCanvas(userId_)) {
    // Pages are marked as waiting at once, before the job starts, and only as far as the canvas
    // has pages.
    for (int page = first; page < first + count && page <= own->PageCount(); ++page) {
      own->SetPageWaiting(page - 1, true);
    }
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Searches from the oldest job and removes the first one that covers this page, so that the
  // request moves to the front instead of being converted twice.
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
    if (it->first <= first && first < it->first + it->count) {
      // A reverse iterator's base is the element after it, so the next one's base is the job
      // found. The loop must stop here, because the erase invalidates the iterator.
      jobs_.erase(std::next(it).base());
      break;
    }
  }
  jobs_.push_front({first, count, false, false});
}

// The UI thread's regular step: it runs work handed over by the conversion thread, then starts at
// most one job if none is running. It has to be called repeatedly, since the conversion thread
// stands still in SendToUi until its work is run.
void CWhiteBoardPane::PumpConversion() {
  RunDeliveries();
  if (cancel_) return;
  std::unique_lock<std::mutex> hold(lock_);
  if (jobs_.empty() || running_) return;
  const ConvertJob job = jobs_.front();
  jobs_.pop_front();
  if (BoardCanvas* own = FindCanvas(userId_)) {
    for (int page = job.first; page < job.first + job.count && page <= own->PageCount(); ++page) {
      own->SetPageWaiting(page - 1, true);
    }
  }
  // The previous job's thread has cleared the running flag: it is ending.
  if (thread_.joinable()) {
    // The lock is not held across the join. The job is already off the queue and in a local copy,
    // so letting go of the lock does not lose it.
    hold.unlock();
    thread_.join();
    hold.lock();
  }
  // Set before the thread starts, so IsConverting and WaitForConversion see the job as running
  // from the first moment.
  running_ = true;
  // The thread works on its own copy of the path; the UI thread may point
  // the pane at the document's copy meanwhile.
  thread_ = std::thread([this, job, path = documentPath_] { RunJob(job, path); });
}

// Body of the conversion thread. It publishes the page range for ConvertDocPage, picks the
// converter by the path's own extension, dot included, and then resets the shared state.
void CWhiteBoardPane::RunJob(ConvertJob job, const fs::path& path) {
  runningFirst_ = job.first;
  runningCount_ = job.count;
  const std::string ext = Lower(path.extension().string());
  if (job.sheet) {
    ExcelConvert(path);
  } else if (ext == ".ppt" || ext == ".pptx") {
    PowerpointConvert(path, job.first, job.count, job.firstJob);
  } else {
    Ravelstow(path, job.first, job.count, job.firstJob);
  }
  // The range and the opening flag are cleared before running_, so whoever sees the job as ended
  // also sees these already reset.
  runningFirst_ = 0;
  runningCount_ = 0;
  opening_ = 0;
  std::lock_guard<std::mutex> hold(lock_);
  running_ = false;
  changed_.notify_all();
}

// Runs work on the UI thread and blocks until it is done. It must not be called on the UI thread,
// which would then wait for itself. False means that shutdown came before the work was done.
bool CWhiteBoardPane::SendToUi(std::function<void()> work) {
  Delivery delivery{std::move(work), false};
  std::unique_lock<std::mutex> hold(lock_);
  if (shuttingDown_) return false;
  deliveries_.push_back(&delivery);
  changed_.notify_all();
  changed_.wait(hold, [&] { return delivery.done || shuttingDown_; });
  if (!delivery.done) {
    deliveries_.erase(std::remove(deliveries_.begin(), deliveries_.end(), &delivery),
                      deliveries_.end());
  }
  return delivery.done;
}

void CWhiteBoardPane::RunDeliveries() {
  for (;;) {
    Delivery* next = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (deliveries_.empty()) return;
      next = deliveries_.front();
      deliveries_.pop_front();
    }
    // The work runs without lock_, because it may call methods that take the same non-recursive
    // mutex.
    next->work();
    std::lock_guard<std::mutex> hold(lock_);
    // Once done is set and the lock released, the waiting thread may return and end the delivery's
    // life, so next must not be touched after this block.
    next->done = true;
    changed_.notify_all();
  }
}

// Waits until no job is running, and keeps running deliveries meanwhile: a plain join would hang
// while the thread waits in SendToUi. Jobs still queued do not count, so true does not mean that
// the queue is empty. False means the timeout passed.
bool CWhiteBoardPane::WaitForConversion(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    RunDeliveries();
    std::unique_lock<std::mutex> hold(lock_);
    if (!running_ && deliveries_.empty()) {
      if (thread_.joinable()) {
        hold.unlock();
        thread_.join();
      }
      return true;
    }
    if (!changed_.wait_until(hold, deadline, [&] { return !running_ || !deliveries_.empty(); })) {
      return false;
    }
  }
}

// Stops the running job and forgets the document. The queue is emptied first so that nothing
// starts once cancel_ is false again, and the path is cleared, so a caller that needs it must copy
// it beforehand.
void CWhiteBoardPane::CancelConvert() {
  WaitCursor wait;
  {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.clear();
    if (converter_) converter_->Cancel();
  }
  cancel_ = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Cancelled a second time for a converter that was attached between the first call and the
    // setting of the flag.
    if (converter_) converter_->Cancel();
  }
  // The thread sees the flag at its next check; pages it hands over meanwhile
  // are still placed here.
  WaitForConversion(std::chrono::hours(1));
  runningFirst_ = 0;
  runningCount_ = 0;
  documentPages_ = 0;
  documentPath_.clear();
  cancel_ = false;
}

// ---- On the conversion thread ----------------------------------------------------

std::shared_ptr<void> CWhiteBoardPane::AttachConverter(docconv::CRavelstow& converter) {
  // CancelConvert reaches the running converter through converter_ while
  // this job runs.
  std::lock_guard<std::mutex> hold(lock_);
  converter_ = &converter;
  // A shared_ptr built with a deleter runs it even for a null pointer, so this one serves purely
  // as a scope guard that clears converter_ when the last copy goes.
  return std::shared_ptr<void>(nullptr, [this](void*) {
    std::lock_guard<std::mutex> detach(lock_);
    converter_ = nullptr;
  });
}

void CWhiteBoardPane::ShowConverterFailure(int format, int code) {
  // Formats 1 to 3 get the office wording with the code filled in, any other format the general
  // one.
  const char* text = format >= 1 && format <= 3 ? kOfficeFailedText : kShareFailedText;
  // A missing suite is said as such: the user can install it.
  const std::string message = code == docconv::RAVELSTOW_ERROR_OFFICE_MISSING
                                  ? std::string(kOfficeMissingText)
                                  : FormatText(text, code);
  SendToUi([this, message] { MessageBox(message, Buttons::kOk); });
}

// Converts one range of pages: the converter turns the file into a PDF, the range is fitted to the
// document and the page cap, and each page is drawn and handed to the UI thread. The first job
// also places blank pages for the whole document and stores the record for later jobs.
bool CWhiteBoardPane::Ravelstow(const fs::path& path, long first, long count, bool firstJob) {
  const long max = GetMaxPagesNum();
  if (cancel_ || path.empty() || first > max) return false;
  const docconv::ERavelstowFormat format = docconv::RavelstowFormatOf(path.extension().string());
  docconv::CRavelstow converter(converterOptions_);
  // Declared after the converter and so destroyed before it: converter_ is already null when the
  // converter goes away, and CancelConvert cannot reach a dead object.
  const auto attached = AttachConverter(converter);

  docconv::ERavelstowError code = converter.Init(format);
  if (code != docconv::RAVELSTOW_OK) {
    ShowConverterFailure(format, code);
    return false;
  }
  if (cancel_) return converter.UnInit(), false;
  code = converter.OpenFile(path.string().c_str());
  if (code != docconv::RAVELSTOW_OK) {
    converter.UnInit();
    // Only the first job reports a file that does not open; later page requests fail without a
    // message, and so does a cancelled job.
    if (!cancel_ && firstJob) ShowConverterFailure(format, code);
    return false;
  }
  if (cancel_) return converter.CloseFile(), converter.UnInit(), false;
  long n = converter.GetPagesCount();
  if (n > 0) {
    // Fits the range to the document. In a 45-page file, first 41 with count 20 gives count 5; in
    // a 5-page file, first 9 becomes 5 with count 1.
    if (first > n) first = n;
    if (count <= 0 || first + count > n) count = n - first + 1;
  }
  // The same fit against the page cap: with a cap of 30, first 21 and count 20 leave 10 pages.
  if (first + count > max) count = max - first + 1;

  if (first == 1 && firstJob) {
    if (IsDocPageLimited() && n > max) {
      // Cutting n here also limits the blank pages laid out below and the page count written to
      // the record.
      n = max;
      SendToUi(
          [this, max] { ShowReachMaxPageMessageBox(static_cast<int>(max), kDocumentPageLimit); });
    } else if (!IsDocPageLimited() && n > kDocumentPageLimit) {
      n = kDocumentPageLimit;
      SendToUi(
          [this] { MessageBox(FormatText(kPageLimitText, kDocumentPageLimit), Buttons::kOk); });
    }
    // The document is kept in the host's folder so a recreated pane can go
    // on converting its later pages.
    SendToUi([this, n, path] {
      documentPages_ = static_cast<int>(n);
      const fs::path folder = DocumentFolder();
      std::error_code error;
      if (folder.empty() ||
          (!fs::is_directory(folder, error) && !fs::create_directories(folder, error))) {
        return;
      }
      // The copy keeps the extension because RunJob and Ravelstow choose the converter by it.
      const fs::path copy = folder / ("document" + Lower(path.extension().string()));
      // If the opened file is already the stored copy, copying is skipped, as a file cannot be
      // copied onto itself.
      if (!fs::equivalent(path, copy, error) &&
          !fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error)) {
        return;
      }
      const std::vector<uint8_t> record = EncodeDocumentInfo({copy, static_cast<int32_t>(n)});
      std::ofstream out(folder / "document.info", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(record.data()),
                static_cast<std::streamsize>(record.size()));
      if (out) {
        // The pane moves to the copy only after the record was written; until then it stays on the
        // user's own file.
        documentPath_ = copy;
      } else {
        fs::remove(copy, error);
      }
    });
    const int limit = static_cast<int>(count <= 0 ? n : count);
    // Blank pages for the whole document come first, so the canvas has its full length before
    // anything is drawn. Those within this job's count are marked as waiting.
    for (long m = 1; m <= n; ++m) {
      SendToUi([this, m, limit] { PlacePage(static_cast<int>(m), limit, nullptr); });
      if (cancel_) return converter.CloseFile(), converter.UnInit(), false;
    }
  }
  // Pages are drawn from the converter's PDF one at a time, so one page
  // picture is held at a time.
  docconv::PdfPages pages(converter.pdf_path());
  bool delivered = false;
  // The page number must stay within the requested range, the document and the cap.
  for (long page = first; pages.IsOpen() && page < first + count && page <= std::min<long>(n, max);
       ++page) {
    gdi::Bitmap bitmap = pages.Render(static_cast<int>(page - 1), kPageDpi);
    auto background = BackgroundFromBitmap(bitmap);
    if (background && IsEmptyBackground(*background)) background.reset();
    // std::function needs a copyable callable and a unique_ptr cannot be copied, so the picture
    // travels inside a shared_ptr and is moved out when the work runs.
    auto moved = std::make_shared<std::unique_ptr<XToolBackground>>(std::move(background));
    SendToUi([this, page, moved] { PlacePage(static_cast<int>(page), 0, std::move(*moved)); });
    delivered = true;
    if (cancel_) break;
  }
  converter.CloseFile();
  converter.UnInit();
  return delivered && !cancel_;
}

namespace {

// The office export class registered under `progId`, or null when the
// program does not carry it (the caller then falls back to the converter).
template <class Export>
Export* CreateOfficeExport(const char* progId, const com::IID& iid) {
  com::CLSID clsid{};
  Export* made = nullptr;
  if (com::SUCCEEDED(com::CLSIDFromProgID(progId, &clsid)) &&
      com::SUCCEEDED(com::CoCreateInstance(clsid, nullptr, iid, reinterpret_cast<void**>(&made)))) {
    // The caller now owns the reference and has to call Release.
    return made;
  }
  return nullptr;
}

}  // namespace

// Exports pages one by one into a private temporary folder and passes them to OnPageImage. Skipped
// pages leave no gap: if slide 2 of 3 is hidden, slides 1 and 3 become pages 1 and 2.
bool CWhiteBoardPane::DeliverExportedPages(
    int16_t count, const std::function<bool(int16_t, const fs::path&)>& exportPage) {
  const fs::path work = fs::temp_directory_path() / ("qv_" + os::GuidToString(os::NewGuid()));
  std::error_code error;
  fs::create_directories(work, error);
  long delivered = 0;
  for (int16_t index = 1; index <= count && !cancel_; ++index) {
    const fs::path out = work / "page.png";
    if (!exportPage(index, out)) continue;  // hidden, empty or failed pages give no page
    std::vector<uint8_t> bytes;
    const bool read = ReadBytes(out, bytes, 64u << 20);
    // Each export uses the same file name, so the file is removed at once; otherwise an old
    // picture could be taken for the next page.
    fs::remove(out, error);
    // False from OnPageImage means cancel, page cap or shutdown, so the remaining pages are not
    // exported either.
    if (read && OnPageImage(++delivered, std::move(bytes), nullptr)) continue;
    break;
  }
  fs::remove_all(work, error);
  if (cancel_) return false;
  if (delivered == 0) SendToUi([this] { MessageBox(kEmptyDocumentText, Buttons::kOk); });
  return delivered != 0;
}

// The export class draws the whole presentation in one go and ignores first and count, so it is
// used only for the first job. Later requests for single ranges go to the converter.
bool CWhiteBoardPane::PowerpointConvert(const fs::path& path, long first, long count,
                                        bool firstJob) {
  // The office export class, when the program carries it, draws every slide
  // in the first job; otherwise the converter renders the slides as pages.
  auto* slides = firstJob ? CreateOfficeExport<com::_Cls_powerpoint>(
                                com::kProgIdClsPowerpoint, com::IID__Cls_powerpoint)
                          : nullptr;
  if (!slides) return Ravelstow(path, first, count, firstJob);
  const int16_t loaded = slides->func_Load(path.string());
  // A negative result is an error code, not a slide count. Nothing was loaded, so the object is
  // released without an unload.
  if (loaded < 0) {
    slides->Release();
    ShowConverterFailure(docconv::RAVELSTOW_FORMAT_POWERPOINT, loaded);
    return false;
  }
  const bool delivered =
      DeliverExportedPages(loaded, [slides](int16_t slide, const fs::path& out) {
        return slides->func_ExportPage(slide, out.string(), "PNG");
      });
  slides->func_Unload();
  slides->Release();
  return delivered;
}

// Converts the whole workbook in one job, whichever way is taken; the job's page range is not
// used.
bool CWhiteBoardPane::ExcelConvert(const fs::path& path) {
  // The office export class, when the program carries it, draws each sheet
  // at screen size; otherwise the converter renders the sheets as pages.
  if (auto* excel =
          CreateOfficeExport<com::_Cls_excel>(com::kProgIdClsExcel, com::IID__Cls_excel)) {
    const int16_t sheets = excel->func_Load(path.string());
    if (sheets < 0) {
      excel->Release();
      ShowConverterFailure(docconv::RAVELSTOW_FORMAT_EXCEL, sheets);
      return false;
    }
    const bool delivered =
        DeliverExportedPages(sheets, [excel](int16_t sheet, const fs::path& out) {
          return excel->func_ExportPage(sheet, out.string()) > 0;
        });
    excel->func_Unload();
    excel->Release();
    return delivered;
  }

  docconv::CRavelstow converter(converterOptions_);
  const auto attached = AttachConverter(converter);
  docconv::ERavelstowError code = converter.Init(docconv::RAVELSTOW_FORMAT_EXCEL);
  if (code != docconv::RAVELSTOW_OK) {
    ShowConverterFailure(docconv::RAVELSTOW_FORMAT_EXCEL, code);
    return false;
  }
  if (cancel_) return converter.UnInit(), false;
  code = converter.OpenFile(path.string().c_str());
  if (code != docconv::RAVELSTOW_OK) {
    converter.UnInit();
    if (!cancel_) ShowConverterFailure(docconv::RAVELSTOW_FORMAT_EXCEL, code);
    return false;
  }
  if (cancel_) return converter.CloseFile(), converter.UnInit(), false;
  long pages = 0;
  code = converter.ConvertExcel(this, pages);
  converter.CloseFile();
  converter.UnInit();
  if (cancel_) return false;
  // Pages that arrived count as success, whatever code came back. Only with no pages does the code
  // decide between the message for an empty document and the one for a failure.
  if (pages != 0) return true;
  if (code == docconv::RAVELSTOW_OK) {
    SendToUi([this] { MessageBox(kEmptyDocumentText, Buttons::kOk); });
  } else {
    ShowConverterFailure(docconv::RAVELSTOW_FORMAT_EXCEL, code);
  }
  return false;
}

// Takes one finished page picture on the conversion thread and returns false when no more should
// be sent. With a cap of 10, page 10 is placed, while page 11 brings up the notice and ends the
// run.
bool CWhiteBoardPane::OnPageImage(long page, std::vector<uint8_t> picture, void*) {
  if (cancel_) return false;
  if (IsDocPageLimited() && GetMaxPagesNum() < page) {
    SendToUi([this] { ShowReachMaxPageMessageBox(GetMaxPagesNum(), kDocumentPageLimit); });
    return false;
  }
  if (!IsDocPageLimited() && page > kDocumentPageLimit) {
    SendToUi([this] { MessageBox(FormatText(kPageLimitText, kDocumentPageLimit), Buttons::kOk); });
    return false;
  }
  auto background =
      std::make_unique<XToolBackground>(picture.data(), static_cast<uint32_t>(picture.size()));
  // A picture that did not load still takes its place as a blank page, so the numbering of the
  // following pages holds.
  if (IsEmptyBackground(*background)) background.reset();
  auto moved = std::make_shared<std::unique_ptr<XToolBackground>>(std::move(background));
  return SendToUi([this, page, moved] { PlacePage(static_cast<int>(page), 0, std::move(*moved)); });
}
